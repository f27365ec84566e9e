// BMP files: reading what other programs write, hostile files, and writing
// back, driven through File > Open and Save as a person would.
#include <filesystem>
#include <fstream>
#include <cstring>
#include <iterator>
#include <set>

#include "app_fixture.h"
#include "bmp_support.h"

namespace {

namespace fs = std::filesystem;


// The stream is a temporary, so it is flushed and closed at the end of this statement and an open
// that follows finds the whole file. An older file of the same name is truncated first. Nothing
// reports a failed write here.
void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The displayed bitmap, top row first.
std::vector<TColorRef> Shown(const TBitScrollWindow& w) {
  // Row by row, so pixel (x, y) lands at index y * width + x, the order in which the expected
  // lists are written. ShownBitmap() is dereferenced unchecked: a test that cannot be sure of a
  // bitmap has to assert it first.
  std::vector<TColorRef> pixels;
  for (int y = 0; y < w.ShownBitmap()->Height(); ++y)
    for (int x = 0; x < w.ShownBitmap()->Width(); ++x) pixels.push_back(w.ShownBitmap()->Pixel(x, y));
  return pixels;
}
// Colours written 0xRRGGBB, as ImageMagick lists them, to colour references.
std::vector<TColorRef> FromHex(std::initializer_list<std::uint32_t> hex) {
  std::vector<TColorRef> colours;
  // 0x143CB4 becomes RGB(0x14, 0x3C, 0xB4). The red part is not masked, so the literals must leave
  // their top eight bits at 0.
  for (std::uint32_t c : hex) colours.push_back(RGB(c >> 16, (c >> 8) & 0xFF, c & 0xFF));
  return colours;
}

// A 4 x 3 16-bit file whose bit-field masks follow its 40-byte header.
Bytes MaskedBmp(std::vector<std::uint32_t> masks) {
  BmpBuilder file;
  file.width = 4;
  file.height = 3;
  file.bits = 16;
  file.compression = 3;
  file.masks = std::move(masks);
  // Four pixels of two bytes make rows of 8 bytes, which need no padding, and three rows make the
  // 24. The pixel values do not matter: the callers expect a refusal because of the masks.
  file.pixels = Bytes(24, 0x42);
  return file.Build();
}

// Gives each test a folder of its own and drives the application through its menu commands. A test
// opens a file with Open or OpenBytes, looks at the window returned, writes it back with Save, and
// compares everything the user was told through Messages.
class BmpTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // The test's name keeps the folders of different tests apart, also when they run at the same
    // time in separate processes.
    dir = testing::TempDir() + "graventa_bmp_" + testing::UnitTest::GetInstance()->current_test_info()->name();
    // Clears what a run that never reached TearDown may have left, since one test compares the
    // complete list of files in the folder.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    // The application is taken down before the folder its windows were opened from disappears.
    AppTest::TearDown();
    fs::remove_all(dir);
  }
  std::string Path(const std::string& name) const { return dir + "/" + name; }
  // The first line of a refusal, naming the file.
  std::string CannotCreate(const std::string& name = "in.bmp") const {
    // Ends in a line break because the reason follows on the second line of the same message box;
    // tests append that reason to this text.
    return "Unable to create Windows 3.0 bitmap from file " + Path(name) + "\n";
  }

  // The path has to be supplied before the command is sent, as the command asks for it while it
  // runs. The result is taken to be the last window listed, through an unchecked cast. That also
  // holds for a refused file, which still opens a window on a blank image.
  TBMProcess* Open(const std::string& path) {
    user.File(path);
    app->SendCommand(CM_MDIFILEOPEN);
    return static_cast<TBMProcess*>(Windows().back());
  }
  TBMProcess* OpenBytes(const Bytes& bytes, const std::string& name = "in.bmp") {
    WriteFile(Path(name), bytes);
    return Open(Path(name));
  }
  // Saves whichever window is active, in the format that the path's extension selects. A test with
  // several windows open must activate the right one first.
  void Save(const std::string& path) {
    user.File(path);
    app->SendCommand(CM_FILESAVE);
  }
  // Returns the texts in the order shown, and checks every caption on the way. Comparing the
  // result with a list of one text therefore also proves that there was no second message.
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const TMessageBoxRecord& box : app->MessageBoxes) {
      EXPECT_EQ(box.Caption, "Graventa");
      texts.push_back(box.Text);
    }
    return texts;
  }

  std::string dir;
};

// Made by ImageMagick 6.9 from small PPM pictures with
// `convert in.ppm -compress none -type palette BMP3:out.bmp` (-type truecolor
// for 24 bits); the colours are those `convert out.bmp txt:-` lists.
struct MagickFile {
  const char* name;
  std::uint16_t width, height, bits;
  // matrixColumns is the length of a stored row in bytes, padded to a multiple of four: 11 pixels
  // of 1 bit need 2 bytes and take 4, and 5 pixels of 24 bits need 15 and take 16. palSize counts
  // the palette in memory, which is 256 for 24 bits although such a file has no colour table.
  int matrixColumns, palSize;
  std::vector<TColorRef> pixels;  // top row first
};

// Built once and handed out by reference. The order matters: the test of the newer headers picks
// its expected pixels by index, 1 for 4 bits, 2 for 8 bits and 3 for 24 bits.
const std::vector<MagickFile>& MagickFiles() {
  static const std::vector<MagickFile> files{
      {"bmp_magick_1bit_11x3.bmp", 11, 3, 1, 4, 2,
       FromHex({0x143CB4, 0xC81E28, 0xC81E28, 0xC81E28, 0xC81E28, 0xC81E28, 0xC81E28, 0xC81E28, 0xC81E28, 0x143CB4,
                0x143CB4, 0xC81E28, 0x143CB4, 0xC81E28, 0xC81E28, 0xC81E28, 0xC81E28, 0xC81E28, 0xC81E28, 0x143CB4,
                0xC81E28, 0xC81E28, 0x143CB4, 0x143CB4, 0x143CB4, 0xC81E28, 0xC81E28, 0xC81E28, 0xC81E28, 0x143CB4,
                0xC81E28, 0xC81E28, 0x143CB4})},
      {"bmp_magick_4bit_5x3.bmp", 5, 3, 4, 4, 16,
       FromHex({0xFF0000, 0x008000, 0x0000FF, 0xFFFF00, 0x800080, 0x00C8C8, 0xFF0000, 0xFF0000, 0x008000, 0x0000FF,
                0xFFFF00, 0xFFFF00, 0x800080, 0x00C8C8, 0x00C8C8})},
      {"bmp_magick_8bit_7x3.bmp", 7, 3, 8, 8, 256,
       FromHex({0x000DFF, 0x2568F4, 0x4AC3E9, 0x6F1EDE, 0x9479D3, 0xB9D4C8, 0xDE2FBD, 0x038AB2, 0x28E5A7, 0x4D409C,
                0x729B91, 0x97F686, 0xBC517B, 0xE1AC70, 0x060765, 0x2B625A, 0x50BD4F, 0x751844, 0x9A7339, 0xBFCE2E,
                0xE42923})},
      {"bmp_magick_24bit_5x3.bmp", 5, 3, 24, 16, 256,
       FromHex({0x0AC805, 0x32C916, 0x5ACA27, 0x82CB38, 0xAACC49, 0x0BAA41, 0x33AB52, 0x5BAC63, 0x83AD74, 0xABAE85,
                0x0C8C7D, 0x348D8E, 0x5C8E9F, 0x848FB0, 0xAC90C1})},
  };
  return files;
}

}  // namespace

// A round trip for each depth: open, compare the size, caption, palette and pixels, then save and
// compare the files byte for byte. The windows stay open, so each Save relies on the newest one
// being active.
TEST_F(BmpTest, FilesMadeByImageMagickShowTheirPixelsAndSaveBackUnchanged) {
  for (const MagickFile& f : MagickFiles()) {
    SCOPED_TRACE(f.name);
    const std::string fixture = std::string(GRAVENTA_FIXTURES) + "/" + f.name;
    TBMProcess* w = Open(fixture);
    ASSERT_TRUE(w->ShownBitmap());
    EXPECT_EQ(w->PixelWidth(), f.width);
    EXPECT_EQ(w->PixelHeight(), f.height);
    EXPECT_EQ(w->Picture().Pixels.MaxCols, f.matrixColumns);
    // The caption shows the file name in lower case and then the size and depth, for example
    // "bmp_magick_1bit_11x3.bmp 11X3X1".
    EXPECT_EQ(w->Caption(), LowerCase(f.name) + " " + std::to_string(f.width) + "X" + std::to_string(f.height) +
                                "X" + std::to_string(f.bits));
    EXPECT_EQ(w->Picture().PaletteSize(), f.palSize);
    EXPECT_EQ(w->Picture().Display.palPalEntry.size(), static_cast<size_t>(f.palSize));
    EXPECT_EQ(Shown(*w), f.pixels);
    if (f.bits == 24) {  // drawn in true colour, through a grey ramp palette
      // 40 bytes is the header alone: the grey ramp exists only in the display palette and must
      // not be counted as a colour table of the file.
      EXPECT_EQ(w->Picture().Info.Size(), 40u);
      EXPECT_EQ(w->Picture().Display.palPalEntry[77].peGreen, 77);
    }

    // ImageMagick fills every field as this program writes it.
    Save(Path("copy.bmp"));
    EXPECT_EQ(FileBytes(Path("copy.bmp")), FileBytes(fixture));
  }
  EXPECT_TRUE(app->MessageBoxes.empty());
}

// The same pictures as ImageMagick writes BMP today (tests/fixtures/
// make_format_fixtures.py): a 124-byte header, the 8-bit one run-length
// compressed, 32 bits with alpha, 16 bits with masks; and the 12-byte OS/2
// header. 16-bit colours are v·255/max rounded: ImageMagick's own listing
// repeats the high bits instead (0xC7 for 49 of 63 where this gives 0xC6).
TEST_F(BmpTest, FilesWithTheHeadersImageMagickWritesTodayShowTheSamePixels) {
  const std::vector<MagickFile>& plain = MagickFiles();
  const std::vector<TColorRef>& four = plain[1].pixels;
  const std::vector<TColorRef>& eight = plain[2].pixels;
  const std::vector<TColorRef>& rgb = plain[3].pixels;
  struct Case {
    const char* name;
    // The depth after loading, not the one in the file: pictures of 16 and 32 bits are held, and
    // captioned, as 24 bits.
    int bits;
    std::vector<TColorRef> pixels;
  };
  // In the 16-bit cases the first pixel, 0x0AC805 in the source picture, has lost its low bits.
  // Red is 1 of 31 and gives 0x08, blue is 0, and green is 49 of 63, which gives 0xC6, or with
  // only five bits 24 of 31, which gives 0xC5.
  const std::vector<Case> cases{
      {"bmp_magick_v5_24bit_5x3.bmp", 24, rgb},
      {"bmp_magick_v5_4bit_5x3.bmp", 4, four},
      {"bmp_magick_v5_rle8_7x3.bmp", 8, eight},
      {"bmp_magick_v5_32bit_alpha_5x3.bmp", 24, rgb},
      {"bmp_magick_v5_rgb565_5x3.bmp", 24,
       FromHex({0x08C600, 0x31C610, 0x52C621, 0x7BCA31, 0xA5CA42, 0x08AA3A, 0x31AA4A, 0x5AAA63, 0x7BAA73, 0xA5AA84,
                0x088A7B, 0x318A8C, 0x5A8E9C, 0x848EAD, 0xA58EBD})},
      {"bmp_magick_v5_rgb555_5x3.bmp", 24,
       FromHex({0x08C500, 0x31C510, 0x52C521, 0x7BC531, 0xA5C542, 0x08A53A, 0x31A54A, 0x5AA563, 0x7BAD73, 0xA5AD84,
                0x088C7B, 0x318C8C, 0x5A8C9C, 0x848CAD, 0xA58CBD})},
      {"bmp_magick_os2_24bit_5x3.bmp", 24, rgb},
      {"bmp_magick_os2_8bit_7x3.bmp", 8, eight},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBMProcess* w = Open(std::string(GRAVENTA_FIXTURES) + "/" + c.name);
    ASSERT_TRUE(w->ShownBitmap());
    // All these pictures are 3 pixels high, so one ending fits them whatever their width.
    EXPECT_TRUE(w->Caption().ends_with("X3X" + std::to_string(c.bits))) << w->Caption();
    EXPECT_EQ(Shown(*w), c.pixels);
    w->CloseWindow();
  }
  EXPECT_TRUE(app->MessageBoxes.empty());
}

TEST_F(BmpTest, ForeignHeaderFieldsAreIgnoredAndRecomputedOnSave) {
  // Nonsense sizes and a reserved field that is not 0.
  Bytes file = MakeBmp(253, 2, 8);
  // These values contradict the file's real size or are left at 0, and the picture must load all
  // the same. The resolution and the count of important colours are different: they have to
  // survive the save, as the expected bytes below start from a copy of this file.
  Put32(file, kFileSize, 7);
  Put32(file, kReserved, 0xDEADBEEF);
  Put32(file, kImageSize, 0);
  Put32(file, kXResolution, 2835);
  Put32(file, kImportant, 16);
  TBMProcess* w = OpenBytes(file);
  ASSERT_TRUE(app->MessageBoxes.empty());

  EXPECT_EQ(w->PixelWidth(), 253);
  EXPECT_EQ(w->Picture().Pixels.MaxCols, 256);
  // The matrix is 256 bytes wide because 253 is padded to a multiple of four, but processing must
  // stop at the last real pixel, column 252, and leave the three padding bytes alone.
  EXPECT_EQ(w->ProcessingRect().LastCol, 252);
  ASSERT_EQ(w->Picture().PaletteSize(), 256);
  EXPECT_EQ(w->Picture().Display.palPalEntry[200].peRed, TableEntry(200).rgbRed);
  {
    // The matrix is read only while it is locked; the block ends the lock before the picture is
    // saved.
    MatrixLock<LargeByteMatrix> lock(w->Picture().Pixels);
    EXPECT_EQ(w->Picture().Pixels.Get(0, 0), 5);  // the first byte after the 256 entries
    // Column 3 of row 1 is byte 256 + 3 = 259 of the data, with the value 259 * 13 + 5 = 3372, of
    // which the low byte is 44.
    EXPECT_EQ(w->Picture().Pixels.Get(3, 1), (259 * 13 + 5) & 0xFF);  // rows are 256 bytes, bottom row first
  }
  const RGBQUAD top = TableEntry((259 * 13 + 5) & 0xFF);
  // The bitmap counts rows from the top and the matrix from the bottom, so in a picture two rows
  // high bitmap row 0 is matrix row 1. The pixel is entry 44 of the colour table.
  EXPECT_EQ(w->ShownBitmap()->Pixel(3, 0), RGB(top.rgbRed, top.rgbGreen, top.rgbBlue));

  Save(Path("out.bmp"));
  Bytes expected = file;
  Put32(expected, kFileSize, static_cast<std::uint32_t>(file.size()));
  Put32(expected, kReserved, 0);
  // An uncompressed file may give its image size as 0; the save writes the real one, two padded
  // rows of 256 bytes.
  Put32(expected, kImageSize, 256 * 2);
  EXPECT_EQ(FileBytes(Path("out.bmp")), expected);
}

TEST_F(BmpTest, TwentyFourBitFileKeepsItsDepthAndDropsColourCounts) {
  Bytes file = MakeBmp(100, 2, 24);
  Put32(file, kColoursUsed, 5);
  Put32(file, kImportant, 3);
  TBMProcess* w = OpenBytes(file);
  EXPECT_EQ(w->PixelWidth(), 100);
  // 100 pixels of three bytes make 300, already a multiple of four, so there is no padding, while
  // the processing rectangle still counts in pixels and ends at 99.
  EXPECT_EQ(w->Picture().Pixels.MaxCols, 300);
  EXPECT_EQ(w->ProcessingRect().LastCol, 99);
  EXPECT_TRUE(w->Caption().ends_with(" 100X2X24")) << w->Caption();
  // Bottom row, first pixel: bytes 0, 1, 2 of the data are blue, green, red.
  EXPECT_EQ(w->ShownBitmap()->Pixel(0, 1), RGB(31, 18, 5));

  Save(Path("out.bmp"));
  const Bytes saved = FileBytes(Path("out.bmp"));
  // 14 bytes of file header, 40 of bitmap header and two rows of 300 bytes: the 256 palette
  // entries held in memory for display are not written.
  ASSERT_EQ(saved.size(), 54u + 600u);
  EXPECT_EQ(Get32(saved, kFileSize), 654u);
  EXPECT_EQ(Get32(saved, kPixelOffset), 54u);
  EXPECT_EQ(Get32(saved, kHeaderSize), 40u);
  EXPECT_EQ(saved[kBitCount], 24);
  EXPECT_EQ(Get32(saved, kColoursUsed), 0u);
  EXPECT_EQ(Get32(saved, kImportant), 0u);
  EXPECT_TRUE(std::equal(saved.begin() + 54, saved.end(), file.begin() + 54));
}

TEST_F(BmpTest, HostileFilesGiveOneClearMessageAndABlankImage) {
  struct Case {
    const char* what;
    Bytes file;
    std::string message;
  };
  // Both helpers take the bytes by value and change their own copy, so `eight` stays intact for
  // the cases that follow.
  auto with = [](Bytes b, size_t at, std::uint32_t v) { Put32(b, at, v); return b; };
  auto cut = [](Bytes b, size_t size) { b.resize(size); return b; };
  const Bytes eight = MakeBmp(4, 3, 8);
  // Each case breaks one rule. The masks 0xF800 and 0x0FE0 share bit 0x0800. 21845 pixels of 24
  // bits need 65535 bytes, padded to 65536, one step past the longest row of 65532. The cut at 30
  // bytes leaves 16 of the 40 header bytes, and the last case ends two bytes into the 101st colour
  // entry.
  const std::vector<Case> cases{
      {"too short to say", {'B', 'M', 1, 2, 3}, "No a windows 3.0 bitmap file"},
      {"a header size no header has", with(eight, kHeaderSize, 41),
       CannotCreate() +
           "The bitmap's header is 41 bytes long: only headers of 12, 40, 52, 56, 64, 108 and 124 bytes can be read"},
      {"ends inside the header", cut(eight, 30), CannotCreate() + "The bitmap file ends inside its header"},
      {"65536 wide", with(eight, kWidth, 65536),
       CannotCreate() + "The bitmap's width and height must each be 1 to 65535 pixels"},
      {"no columns", with(eight, kWidth, 0),
       CannotCreate() + "The bitmap's width and height must each be 1 to 65535 pixels"},
      {"64 bits per pixel", MakeBmp(4, 3, 64),
       CannotCreate() + "The bitmap has 64 bits per pixel: only 1, 4, 8, 16, 24 and 32 can be read"},
      {"overlapping masks", MaskedBmp({0xF800, 0x0FE0, 0x001F}),
       CannotCreate() + "The bitmap's red and green masks overlap (0xF800, 0xFE0)"},
      {"an empty mask", MaskedBmp({0xF800, 0, 0x001F}), CannotCreate() + "The bitmap's green mask is empty"},
      {"run lengths top down", with(MakeFile(4, 3, 8, 1, {0, 1}), kHeight, static_cast<std::uint32_t>(-3)),
       CannotCreate() +
           "The bitmap's rows are stored top down and run-length compressed, which a BMP file cannot be"},
      {"rows of 65536 bytes", MakeBmp(21845, 1, 24),
       CannotCreate() + "The bitmap's rows are longer than 65532 bytes"},
      {"JPEG inside", with(eight, 30, 4),
       CannotCreate() + "The bitmap holds a JPEG image (compression 4): only uncompressed, run-length and bit-field "
                        "bitmaps can be read"},
      {"ends inside the colour table", cut(eight, kColourTable + 100 * 4 + 2),
       CannotCreate() + "The bitmap file ends inside its colour table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the messages of the earlier cases would still be in the list and the comparison
    // with a single text would fail.
    app->MessageBoxes.clear();
    TBMProcess* w = OpenBytes(c.file);
    EXPECT_EQ(Messages(), std::vector<std::string>{c.message});
    // The window opens on a blank image named after the file.
    EXPECT_EQ(w->PixelWidth(), 256);
    // The blank image is 256 x 255 with 8 bits, whatever size the refused file claimed.
    EXPECT_EQ(w->PixelHeight(), 255);
    EXPECT_TRUE(w->ShownBitmap());
    EXPECT_EQ(w->Picture().Pixels.MaxCols, 256);
    EXPECT_EQ(w->Caption(), "in.bmp 256X255X8");
    w->CloseWindow();
  }
}

// The file has the six signature bytes and only two of the seven bytes of the screen description
// after it. Only the start of the message is fixed here, so the reason that follows may change its
// wording.
TEST_F(BmpTest, BrokenGifOpensABlankImage) {
  TBMProcess* w = OpenBytes({'G', 'I', 'F', '8', '7', 'a', 4, 0}, "broken.gif");
  ASSERT_EQ(app->MessageBoxes.size(), 1u);
  EXPECT_TRUE(app->MessageBoxes[0].Text.starts_with("Unable to load GIF from file")) << app->MessageBoxes[0].Text;
  EXPECT_EQ(w->PixelWidth(), 256);
  EXPECT_TRUE(w->ShownBitmap());
  EXPECT_EQ(w->Caption(), "broken.gif 256X255X8");
}

TEST_F(BmpTest, WideRowsLoadUpToTheSixteenBitRowLength) {
  struct Case { std::int32_t width; std::uint16_t bits; std::int32_t rowBytes; };
  // A photograph 4096 pixels wide, and the widest rows of 24, 8 and 1 bits.
  for (const Case& c : {Case{4096, 24, 12288}, Case{21844, 24, 65532}, Case{65532, 8, 65532}, Case{65535, 1, 8192}}) {
    const Bytes file = MakeBmp(c.width, 2, c.bits);
    TBMProcess* w = OpenBytes(file);
    EXPECT_EQ(w->PixelWidth(), c.width);
    EXPECT_EQ(w->Picture().Pixels.MaxCols, c.rowBytes);
    EXPECT_EQ(w->Caption(), "in.bmp " + std::to_string(c.width) + "X2X" + std::to_string(c.bits));
    w->CloseWindow();
  }
  EXPECT_TRUE(app->MessageBoxes.empty());
}

// A run-length file opens as plain rows and is saved as an uncompressed file
// that every program can read.
TEST_F(BmpTest, RunLengthFilesOpenAndSaveUncompressed) {
  user.File(std::string(GRAVENTA_FIXTURES) + "/bmp_magick_rle8_7x3.bmp");
  app->SendCommand(CM_MDIFILEOPEN);
  TBMProcess* rle = Active();
  user.File(std::string(GRAVENTA_FIXTURES) + "/bmp_magick_8bit_7x3.bmp");
  app->SendCommand(CM_MDIFILEOPEN);
  TBMProcess* plain = Active();
  ASSERT_NE(rle, plain);
  // The picture in memory must describe its plain rows, not the compression of the file it came
  // from; otherwise the save below would label them wrongly.
  EXPECT_EQ(rle->Picture().Info.bmiHeader.biCompression, 0u);
  {
    MatrixLock<LargeByteMatrix> a(rle->Picture().Pixels), b(plain->Picture().Pixels);
    // Equal sizes come first, since memcmp reads that many bytes from both. The comparison
    // includes the padding byte that ends each row of 7 pixels.
    ASSERT_EQ(rle->Picture().Pixels.ByteSize(), plain->Picture().Pixels.ByteSize());
    EXPECT_EQ(std::memcmp(rle->Picture().Pixels.ArrayAddr, plain->Picture().Pixels.ArrayAddr, plain->Picture().Pixels.ByteSize()), 0);
  }
  app->Dialogs.clear();
  user.File(Path("saved.bmp"));
  // The plain picture was opened last and is active, so the run-length one has to be brought
  // forward or the save would write the wrong window.
  Frame().Activate(rle);
  app->SendCommand(CM_FILESAVE);
  const Bytes saved = FileBytes(Path("saved.bmp"));
  ASSERT_GE(saved.size(), 54u);
  EXPECT_EQ(Get32(saved, 30), 0u);  // compression
  EXPECT_EQ(Get32(saved, kImageSize), 3u * 8u);
  EXPECT_TRUE(app->MessageBoxes.empty());
}

TEST_F(BmpTest, FileEndingInsideThePixelsOpensWithTheRestAtZero) {
  const Bytes whole = MakeBmp(4, 3, 8);
  const size_t pixels = kColourTable + 1024;
  // Keeps the 1024 bytes of the colour table and six pixels: the whole bottom row of four and half
  // of the row above it.
  TBMProcess* w = OpenBytes(Bytes(whole.begin(), whole.begin() + pixels + 6));
  EXPECT_EQ(Messages(), std::vector<std::string>{Path("in.bmp") +
                                                 "\nThe bitmap file ends before all its pixels: the rest are left at 0"});
  ASSERT_TRUE(w->ShownBitmap());
  EXPECT_EQ(w->PixelWidth(), 4);
  EXPECT_EQ(w->PixelHeight(), 3);
  MatrixLock<LargeByteMatrix> lock(w->Picture().Pixels);
  // Rows of four bytes have no padding and the matrix keeps the file's order, so byte k of the
  // matrix is byte k of the pixel data. From k = 6 on the file had nothing to give.
  for (int k = 0; k < 12; ++k) EXPECT_EQ(w->Picture().Pixels.ArrayAddr[k], k < 6 ? whole[pixels + k] : 0) << k;
}

// Run-length data that overruns its row opens with what it gave, and says so.
TEST_F(BmpTest, RunLengthDataPastItsRowOpensWithWhatDecodedAndSaysSo) {
  // 4 x 2, 8 bits: a run of 6 on the bottom row, then 2 pixels on the top.
  TBMProcess* w = OpenBytes(MakeFile(4, 2, 8, 1, {6, 9, 0, 0, 2, 3, 0, 1}), "runs.bmp");
  EXPECT_EQ(Messages(), std::vector<std::string>{Path("runs.bmp") +
                                                 "\nThe bitmap file's run-length data runs past the end of a row: "
                                                 "the pixels beyond it are dropped"});
  ASSERT_TRUE(w->ShownBitmap());
  EXPECT_EQ(w->Caption(), "runs.bmp 4X2X8");
  MatrixLock<LargeByteMatrix> lock(w->Picture().Pixels);
  EXPECT_EQ(Bytes(w->Picture().Pixels.ArrayAddr, w->Picture().Pixels.ArrayAddr + 8),
            (Bytes{9, 9, 9, 9, 3, 3, 0, 0}));
}

// A 32-bit file with a 124-byte header, rows top down, opens as a 24-bit
// picture and saves back as a plain 40-byte one.
TEST_F(BmpTest, ThirtyTwoBitTopDownFilesOpenAsTwentyFourBitAndSaveAsPlainOnes) {
  BmpBuilder file;
  file.headerSize = 124;
  file.width = 2;
  // A negative height means that the top row is stored first.
  file.height = -2;
  file.bits = 32;
  file.compression = 3;
  file.masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
  // Bytes are blue, green, red, alpha, so 0x33, 0x22, 0x11 is the colour 0x112233. The alpha
  // values differ, and two are 0, to show that they do not affect the colours.
  file.pixels = {0x33, 0x22, 0x11, 0xFF, 0x66, 0x55, 0x44, 0x80, 0x99, 0x88, 0x77, 0, 0xCC, 0xBB, 0xAA, 0};
  TBMProcess* w = OpenBytes(file.Build());
  EXPECT_TRUE(app->MessageBoxes.empty());
  EXPECT_EQ(w->Caption(), "in.bmp 2X2X24");
  EXPECT_EQ(Shown(*w), FromHex({0x112233, 0x445566, 0x778899, 0xAABBCC}));
  Save(Path("out.bmp"));
  const Bytes saved = FileBytes(Path("out.bmp"));
  // Two pixels take 6 bytes, padded to 8, and two rows make 16.
  ASSERT_EQ(saved.size(), 54u + 16u);
  EXPECT_EQ(Get32(saved, kHeaderSize), 40u);
  // The height is positive again, so the rows are turned over: the saved data begins with the
  // bottom row, 0x778899 and 0xAABBCC, and each row ends in two zero bytes.
  EXPECT_EQ(Get32(saved, kHeight), 2u);
  EXPECT_EQ(saved[kBitCount], 24);
  EXPECT_EQ(Bytes(saved.begin() + 54, saved.end()),
            (Bytes{0x99, 0x88, 0x77, 0xCC, 0xBB, 0xAA, 0, 0, 0x33, 0x22, 0x11, 0x66, 0x55, 0x44, 0, 0}));
}

TEST_F(BmpTest, PixelsThatDoNotFitInMemoryAreReported) {
  const std::uint64_t saved = GlobalMaxBlock();
  // The blank image needs 256 * 255 = 65280 bytes and the file's picture 300 * 300 = 90000, so a
  // limit of 70000 lets only the first through.
  SetGlobalMaxBlock(70000);  // room for the blank 256 x 255 image, not for 300 x 300
  TBMProcess* w = OpenBytes(MakeBmp(300, 300, 8));
  // The limit applies to the whole process, so it is put back before anything is checked.
  SetGlobalMaxBlock(saved);
  EXPECT_EQ(Messages(),
            std::vector<std::string>{CannotCreate() + "There is not enough memory for 300 x 300 pixels"});
  EXPECT_EQ(w->PixelWidth(), 256);
  EXPECT_TRUE(w->ShownBitmap());
}

TEST_F(BmpTest, SaveChoosesTheFormatFromTheFileNamesLastExtension) {
  TBMProcess* w = OpenBytes(MakeBmp(8, 2, 8), "source.bmp");
  (void)w;
  fs::create_directories(Path("old.img"));
  // A folder whose own name ends in .bmp: the file "noext" inside it must still be saved as a GIF,
  // because only the last part of the path counts.
  fs::create_directories(Path("pics.bmp"));
  struct Case {
    const char* name;
    const char* start;
  };
  for (const Case& c : {Case{"upper.BMP", "BM"}, Case{"mixed.Bmp", "BM"}, Case{"old.img/inside.bmp", "BM"},
                        Case{"picture.gif", "GIF"}, Case{"plain", "GIF"}, Case{"twice.bmp.gif", "GIF"},
                        Case{"pics.bmp/noext", "GIF"}}) {
    SCOPED_TRACE(c.name);
    Save(Path(c.name));
    const Bytes saved = FileBytes(Path(c.name));
    // The longest expected start has three characters, so this keeps the range on the next line
    // inside the file.
    ASSERT_GE(saved.size(), 3u);
    EXPECT_EQ(std::string(saved.begin(), saved.begin() + std::strlen(c.start)), c.start);
  }
  // Written to the names exactly as chosen, and nowhere else.
  std::set<std::string> names;
  // The walk lists folders as well as files, which is why old.img and pics.bmp are expected too;
  // source.bmp is the file the picture was opened from.
  for (const auto& entry : fs::recursive_directory_iterator(dir)) names.insert(entry.path().lexically_relative(dir).string());
  EXPECT_EQ(names, (std::set<std::string>{"source.bmp", "upper.BMP", "mixed.Bmp", "old.img", "old.img/inside.bmp",
                                          "picture.gif", "plain", "twice.bmp.gif", "pics.bmp", "pics.bmp/noext"}));
  EXPECT_TRUE(app->MessageBoxes.empty());
}

TEST_F(BmpTest, FailedWritesAreReported) {
  // Every write to /dev/full fails as on a full disk. Reached through a link named .bmp it tests
  // the BMP writer, and under its own name, which has no extension, the GIF writer. The folder
  // "missing" is never created, so there the open itself fails.
  fs::create_symlink("/dev/full", Path("full.bmp"));
  const std::pair<std::string, const char*> paths[] = {{Path("missing/x.bmp"), "No such file or directory"},
                                                       {Path("full.bmp"), "No space left on device"},
                                                       {Path("missing/x.gif"), "No such file or directory"},
                                                       {"/dev/full", "No space left on device"}};
  // A small image stays in the file's buffer until it is closed; a large one
  // fails while its pixels are written.
  for (int size : {8, 256}) {
    NewImage(size, size);
    for (const auto& [path, reason] : paths) {
      SCOPED_TRACE(path + " " + std::to_string(size));
      app->MessageBoxes.clear();
      Save(path);
      EXPECT_EQ(Messages(), std::vector<std::string>{"Unable to write " + path + ": " + reason});
    }
  }
  // The link to the device is still a link, and the device a device.
  EXPECT_TRUE(fs::is_symlink(Path("full.bmp")));
  // A save that put a new file in place of its target, or removed the target after failing, would
  // lose the link or the device.
  EXPECT_EQ(fs::symlink_status("/dev/full").type(), fs::file_type::character);

  // A header that claims more pixels than the image holds writes nothing.
  EditPicture(Active(), [](TPicture& p) { p.Info.bmiHeader.biSizeImage = 1u << 30; });
  app->MessageBoxes.clear();
  Save(Path("claims.bmp"));
  EXPECT_EQ(Messages(), std::vector<std::string>{"Unable to write " + Path("claims.bmp") +
                                                 ": the picture holds fewer pixels than its header says"});
  // The size must be checked before the file is created, or an empty or partial one would be left
  // behind.
  EXPECT_FALSE(fs::exists(Path("claims.bmp")));
}
