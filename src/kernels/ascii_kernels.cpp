#include "kernels/ascii_kernels.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <span>
#include <memory>
#include <functional>
#include <vector>

namespace kernels {

namespace {

// Digits of a row or column number: at most 10 and a sign.
constexpr std::size_t kNumberChars = 11;
// Longest line: "row col value\r\n".
constexpr std::size_t kExportLineChars = 2 * kNumberChars + 2 + 5 + 2;
// The block an import reads at a time; a longer line is malformed.
constexpr std::size_t kImportBlock = std::size_t{1} << 20;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// A double has 53 significant bits, the real 40: when the low 13 are clear
// the value is a real already and the rounding can be skipped.
Real AsReal(double d) {
  constexpr std::uint64_t kLowBits = (std::uint64_t{1} << 13) - 1;
  if ((std::bit_cast<std::uint64_t>(d) & kLowBits) == 0) return d;
  return RoundToReal(d);
}

// Parses the number at `p` (an optional '+' first) that must end at a blank
// or at `end`; answers the position after it, or nullptr.
template <typename T>
const char* Number(const char* p, const char* end, T& value) {
  if (p < end && *p == '+' && p + 1 < end && p[1] != '-') ++p;
  std::from_chars_result r;
  if constexpr (std::is_floating_point_v<T>) {
    r = std::from_chars(p, end, value, std::chars_format::general);
    if (r.ec == std::errc() && !std::isfinite(value)) return nullptr;
  } else {
    r = std::from_chars(p, end, value);
  }
  if (r.ec != std::errc() || r.ptr == p) return nullptr;
  if (r.ptr < end && !IsBlank(*r.ptr)) return nullptr;
  return r.ptr;
}

const char* SkipBlanks(const char* p, const char* end) {
  while (p < end && IsBlank(*p)) ++p;
  return p;
}

// Reads the file from where it stands in blocks and hands each line (without
// its line feed) and its number to `line`, which answers false to stop.
// `block` is called after each block with the bytes read so far and answers
// false to cancel. Answers the result of the reading: Malformed, with its
// number in `stopAt`, for a line longer than a block; `stopAt` is also the
// line `line` stopped at (0: none).
ImportResult ForEachLine(std::FILE* file, const std::function<bool(std::string_view, std::int64_t)>& line,
                         const std::function<bool(std::uint64_t)>& block, std::int64_t& stopAt) {
  // Only the bytes read are looked at, so the block needs no clearing.
  const std::unique_ptr<char[]> storage(new char[kImportBlock]);
  const std::span<char> buffer(storage.get(), kImportBlock);
  std::size_t kept = 0;  // bytes of an unfinished line at the buffer's start
  std::uint64_t read = 0;
  std::int64_t number = 0;
  stopAt = 0;
  for (;;) {
    const std::size_t got = std::fread(buffer.data() + kept, 1, buffer.size() - kept, file);
    read += got;
    if (got == 0 && std::ferror(file)) return ImportResult::ReadFailed;
    const bool atEnd = got == 0;
    const char* p = buffer.data();
    const char* const end = buffer.data() + kept + got;
    for (;;) {
      const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      if (!lf) break;
      if (!line(std::string_view(p, static_cast<std::size_t>(lf - p)), ++number)) {
        stopAt = number;
        return ImportResult::Done;
      }
      p = lf + 1;
    }
    kept = static_cast<std::size_t>(end - p);
    if (atEnd) {
      if (kept > 0 && !line(std::string_view(p, kept), ++number)) stopAt = number;
      return ImportResult::Done;
    }
    // A line that fills the whole buffer is no line of two integers and a number.
    if (kept == buffer.size()) {
      stopAt = ++number;
      return ImportResult::Malformed;
    }
    std::memmove(buffer.data(), p, kept);
    if (block && !block(read)) return ImportResult::Cancelled;
  }
}

}  // namespace

std::array<char, 5> ExportValueField(std::uint8_t v) {
  // v * 3.5 is (7 v) / 2: a whole part and a decimal of 0 or 5, exactly.
  const int tenths = 35 * v;
  std::array<char, 5> field;
  field.fill(' ');
  char digits[8];
  const auto r = std::to_chars(digits, digits + sizeof digits, tenths / 10);
  const std::size_t n = static_cast<std::size_t>(r.ptr - digits);
  std::memcpy(field.data() + 3 - n, digits, n);
  field[3] = '.';
  field[4] = static_cast<char>('0' + tenths % 10);
  return field;
}

ExportResult ExportMatrix(LargeByteMatrix& m, std::FILE* file, const RowProgress& step) {
  MatrixLock lock(m);
  if (!lock) return ExportResult::Done;
  std::array<std::array<char, 5>, 256> fields;
  for (int v = 0; v < 256; ++v) fields[v] = ExportValueField(static_cast<std::uint8_t>(v));
  // Row numbers and their text, made once.
  std::vector<char> rowText(static_cast<std::size_t>(m.MaxRows) * kNumberChars);
  std::vector<std::uint8_t> rowLength(static_cast<std::size_t>(m.MaxRows));
  for (std::int32_t r = 0; r < m.MaxRows; ++r) {
    char* at = rowText.data() + static_cast<std::size_t>(r) * kNumberChars;
    rowLength[r] = static_cast<std::uint8_t>(std::to_chars(at, at + kNumberChars, r).ptr - at);
  }
  std::vector<char> out(static_cast<std::size_t>(m.MaxRows) * kExportLineChars);
  for (std::int32_t c = 0; c < m.MaxCols; ++c) {
    if (step && !step(c)) return ExportResult::Cancelled;
    char colText[kNumberChars];
    const std::size_t colLength = static_cast<std::size_t>(std::to_chars(colText, colText + kNumberChars, c).ptr - colText);
    char* p = out.data();
    const std::uint8_t* element = m.ArrayAddr + c;
    for (std::int32_t r = 0; r < m.MaxRows; ++r, element += m.MaxCols) {
      std::memcpy(p, rowText.data() + static_cast<std::size_t>(r) * kNumberChars, kNumberChars);
      p += rowLength[r];
      *p++ = ' ';
      std::memcpy(p, colText, kNumberChars);
      p += colLength;
      *p++ = ' ';
      std::memcpy(p, fields[*element].data(), 5);
      p += 5;
      *p++ = '\r';
      *p++ = '\n';
    }
    const std::size_t size = static_cast<std::size_t>(p - out.data());
    if (std::fwrite(out.data(), 1, size, file) != size) return ExportResult::WriteFailed;
  }
  return ExportResult::Done;
}

LineKind ParseImportLine(std::string_view line, ImportLine& out) {
  const char* p = line.data();
  const char* const end = p + line.size();
  p = SkipBlanks(p, end);
  if (p == end) return LineKind::Blank;
  double value = 0;
  if (!(p = Number(p, end, out.Row))) return LineKind::Malformed;
  p = SkipBlanks(p, end);
  if (!(p = Number(p, end, out.Col))) return LineKind::Malformed;
  p = SkipBlanks(p, end);
  if (!Number(p, end, value)) return LineKind::Malformed;
  out.Value = AsReal(value);
  return LineKind::Data;
}

ImportOutcome ImportMatrix(LargeByteMatrix& m, std::FILE* file, const RowProgress& step) {
  ImportOutcome outcome;
  const long start = std::ftell(file);
  std::uint64_t size = 0;
  if (start >= 0 && std::fseek(file, 0, SEEK_END) == 0) {
    const long last = std::ftell(file);
    if (last > start) size = static_cast<std::uint64_t>(last - start);
  }
  if (start < 0 || std::fseek(file, start, SEEK_SET) != 0) return {ImportResult::ReadFailed};
  auto progress = [&](int pass) {
    return [&, pass](std::uint64_t read) {
      const std::uint64_t part = size ? std::min<std::uint64_t>(read * 50 / size, 49) : 0;
      return !step || step(static_cast<std::int32_t>(50 * pass + part));
    };
  };

  // First pass: every line must hold its three numbers.
  Real max = -1.0E31L, min = 1.0E31L;
  ImportLine parsed;
  std::int64_t stopAt = 0;
  ImportResult read = ForEachLine(
      file,
      [&](std::string_view text, std::int64_t) {
        const LineKind kind = ParseImportLine(text, parsed);
        if (kind == LineKind::Malformed) return false;
        if (kind == LineKind::Data) {
          ++outcome.Values;
          max = std::max(max, parsed.Value);
          min = std::min(min, parsed.Value);
        }
        return true;
      },
      progress(0), stopAt);
  if (stopAt != 0) return {ImportResult::Malformed, stopAt};
  if (read != ImportResult::Done) return {read};
  outcome.Min = min;
  outcome.Max = max;
  if (outcome.Values == 0) return {ImportResult::NoValues};
  if (max == min) return {ImportResult::AllEqual, 0, outcome.Values, min, max};

  // Second pass, into a copy of the matrix.
  if (std::fseek(file, start, SEEK_SET) != 0) return {ImportResult::ReadFailed};
  LargeByteMatrix copy;
  if (!copy.Init(m.MaxCols, m.MaxRows)) return {ImportResult::NoMemory};
  MatrixLock from(m), to(copy);
  if (!from || !to) return {ImportResult::NoMemory};
  std::memcpy(copy.ArrayAddr, m.ArrayAddr, m.ByteSize());
  const Real scale = RoundToReal(255.0L / (max - min));
  read = ForEachLine(
      file,
      [&](std::string_view text, std::int64_t) {
        if (ParseImportLine(text, parsed) != LineKind::Data) return true;
        if (parsed.Row < 0 || parsed.Row >= copy.MaxRows || parsed.Col < 0 || parsed.Col >= copy.MaxCols) return true;
        const long double v = std::trunc(scale * (parsed.Value - min));
        copy.RowPtr(parsed.Row)[parsed.Col] = static_cast<std::uint8_t>(std::clamp(v, 0.0L, 255.0L));
        return true;
      },
      progress(1), stopAt);
  if (read != ImportResult::Done) return {read, stopAt};
  std::memcpy(m.ArrayAddr, copy.ArrayAddr, m.ByteSize());
  return outcome;
}

}  // namespace kernels
