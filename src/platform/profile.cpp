/*
 * Looks up and stores settings in a line-based INI file, with values held in memory taking
 * priority over it. Each lookup that finds no override, and each write, asks ProfilePath for the
 * file afresh and rereads it through ReadLines, so no parsed copy is kept and a path change
 * applies to the next call. Writes edit the list of lines and hand the whole text to
 * WriteSettings. The chosen path and the overrides are process-wide state and last only as long as
 * the program.
 */
#include "platform/profile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPrinterInfo>
#include <QStandardPaths>
#include <QTextStream>
#include <cstdio>
#include <map>
#include <utility>

#include "platform/safe_file.h"

namespace {

std::string& ChosenPath() {
  static std::string path;
  return path;
}

using Key = std::pair<std::string, std::string>;
std::map<Key, std::string>& Overrides() {
  static std::map<Key, std::string> overrides;
  return overrides;
}

// Both parts are lowercased so that ("Windows", "Device") and ("windows", "device") share one
// override, matching the caseless comparison used for the file.
Key KeyOf(const std::string& section, const std::string& key) {
  return {QString::fromStdString(section).toLower().toStdString(), QString::fromStdString(key).toLower().toStdString()};
}

QString DefaultContents() {
  // With a default printer called Office the entry becomes "device=Office,cups,Office"; with none
  // it is a bare "device=".
  const QString printer = QPrinterInfo::defaultPrinterName();
  QString text;
  QTextStream out(&text);
  out << "; Graventa's settings.\n"
      << "[windows]\n"
      << "; The printer: device name,driver,port\n"
      << ";   NAME,cups,QUEUE        the CUPS printer QUEUE (NAME when QUEUE is empty)\n"
      << ";   NAME,pdf,PATH          a PDF file at PATH (~/ is the home folder)\n"
      << "device=" << (printer.isEmpty() ? QString() : printer + ",cups," + printer) << "\n";
  return text;
}

// Replaces the settings file with `text`, whole or not at all, making its
// folder when needed.
bool WriteSettings(const QString& path, const QString& text) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  const QByteArray bytes = text.toUtf8();
  std::string problem;
  // A short fwrite makes the callback return false, which reports the failed write to
  // WriteFileSafely. The text in `problem` is dropped, so callers learn only success or failure.
  return WriteFileSafely(path.toStdString(), [&](std::FILE* f) {
    return std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), f) ==
           static_cast<std::size_t>(bytes.size());
  }, problem);
}

// The file's lines, made with the default contents when it does not exist.
QStringList ReadLines() {
  const QString path = QString::fromStdString(ProfilePath());
  QFile file(path);
  // The result of the write is ignored and the defaults are returned from memory, so a lookup
  // still works where the file cannot be created.
  if (!file.exists()) {
    WriteSettings(path, DefaultContents());
    return DefaultContents().split('\n');
  }
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  return QString::fromUtf8(file.readAll()).split('\n');
}

bool IsComment(const QString& line) { return line.startsWith(';') || line.startsWith('#'); }

// The section a "[name]" line opens, or nothing.
std::optional<QString> SectionOf(const QString& line) {
  const QString t = line.trimmed();
  if (t.startsWith('[') && t.endsWith(']')) return t.mid(1, t.size() - 2).trimmed();
  return std::nullopt;
}

}  // namespace

// Checked in order: the path set by the program, the environment variable, the configuration
// folder. A variable that is set but empty counts as unset.
std::string ProfilePath() {
  if (!ChosenPath().empty()) return ChosenPath();
  const QByteArray env = qgetenv("GRAVENTA_SETTINGS");
  if (!env.isEmpty()) return env.toStdString();
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  return (folder + "/graventa/graventa.ini").toStdString();
}

void SetProfilePath(const std::string& path) { ChosenPath() = path; }

void OverrideProfileString(const std::string& section, const std::string& key, std::optional<std::string> value) {
  if (value) Overrides()[KeyOf(section, key)] = *value;
  else Overrides().erase(KeyOf(section, key));
}

std::string GetProfileString(const std::string& section, const std::string& key, const std::string& fallback) {
  // An override is answered before the file is touched, so such a lookup neither reads nor creates
  // it.
  if (auto o = Overrides().find(KeyOf(section, key)); o != Overrides().end()) return o->second;
  const QString wantedSection = QString::fromStdString(section), wantedKey = QString::fromStdString(key);
  bool inSection = false;
  for (const QString& line : ReadLines()) {
    if (IsComment(line.trimmed())) continue;
    if (auto s = SectionOf(line)) {
      inSection = s->compare(wantedSection, Qt::CaseInsensitive) == 0;
      continue;
    }
    const qsizetype eq = line.indexOf('=');
    // Only the first '=' separates, so "k=a=b" yields "a=b"; a line starting with '=' has no key
    // and is passed over. The first match wins.
    if (inSection && eq > 0 && line.left(eq).trimmed().compare(wantedKey, Qt::CaseInsensitive) == 0)
      return line.mid(eq + 1).trimmed().toStdString();
  }
  return fallback;
}

// Overrides are left alone: an overridden key keeps reading as its override after this write.
bool WriteProfileString(const std::string& section, const std::string& key, const std::string& value) {
  QStringList lines = ReadLines();
  while (!lines.isEmpty() && lines.back().isEmpty()) lines.pop_back();
  const QString wantedSection = QString::fromStdString(section), wantedKey = QString::fromStdString(key);
  const QString entry = wantedKey + "=" + QString::fromStdString(value);
  bool inSection = false, done = false;
  qsizetype sectionEnd = -1;
  for (qsizetype i = 0; i < lines.size() && !done; ++i) {
    if (auto s = SectionOf(lines[i])) {
      if (inSection) break;
      inSection = s->compare(wantedSection, Qt::CaseInsensitive) == 0;
      if (inSection) sectionEnd = i + 1;
      continue;
    }
    if (!inSection) continue;
    // Ends up just past the section's last line, blanks included. For "[a]", "x=1", "", "[b]" it
    // reaches 3, so a new key of [a] lands right before "[b]".
    sectionEnd = i + 1;
    const qsizetype eq = lines[i].indexOf('=');
    if (!IsComment(lines[i].trimmed()) && eq > 0 &&
        lines[i].left(eq).trimmed().compare(wantedKey, Qt::CaseInsensitive) == 0) {
      lines[i] = entry;
      done = true;
    }
  }
  if (!done) {
    if (sectionEnd < 0) {
      lines << "[" + wantedSection + "]";
      sectionEnd = lines.size();
    }
    lines.insert(sectionEnd, entry);
  }
  return WriteSettings(QString::fromStdString(ProfilePath()), lines.join('\n') + "\n");
}
