// The demo product as demo/make-demo makes it: its files, its settings kept across a
// second run, and its show on the screen.
#include <cstdint>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace vantera::e2e {
namespace {

std::uint32_t U32(const std::string& b, size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
  return v;
}

class Demo : public E2eTest {
 protected:
  // Runs the generator into the product's data directory.
  void MakeDemo(const Product& p) {
    Process& make = StartProgram(SourceDir() + "/demo/make-demo", {p.dataDir});
    ASSERT_EQ(make.WaitExit(120s), 0) << make.Output();
  }

  // Output of a probe of the clip: "codec,width,height" per stream, one a line.
  std::string Probe(const std::string& file) {
    Process& probe = StartProgram("/usr/bin/ffprobe", {"-v", "error", "-show_entries",
                                                       "stream=codec_name,width,height", "-of", "csv=p=0", file});
    EXPECT_EQ(probe.WaitExit(30s), 0) << probe.Output();
    return probe.Output();
  }

  // Bounding box of what is not the background colour.
  static std::optional<Image::Box> NotBackground(const Image& img, std::uint32_t background) {
    std::optional<Image::Box> box;
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x) {
        if (ColourDistance(img.at(x, y), background) <= 24) continue;
        if (!box) box = Image::Box{x, y, x + 1, y + 1};
        box->left = std::min(box->left, x);
        box->top = std::min(box->top, y);
        box->right = std::max(box->right, x + 1);
        box->bottom = std::max(box->bottom, y + 1);
      }
    return box;
  }
};

TEST_F(Demo, GeneratorMakesTheProductsFilesAndKeepsTheUsersSettings) {
  const Product p = MakeProduct("vantera", false);
  MakeDemo(p);

  // The clip: old-style video at 320x240 with a PCM sound track.
  const std::string streams = Probe(p.File("~~flogo.avi"));
  EXPECT_NE(streams.find("msmpeg4v2,320,240"), std::string::npos) << streams;
  EXPECT_NE(streams.find("pcm_s16le"), std::string::npos) << streams;

  // The logo: a Windows 3.x bitmap (40-byte header) of the logo area's size, 24 bits.
  const std::string bmp = ReadFile(p.File("~~logo.bmp"));
  ASSERT_GE(bmp.size(), 54u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(U32(bmp, 14), 40u) << "header size";
  EXPECT_EQ(U32(bmp, 18), 279u) << "width";
  EXPECT_EQ(U32(bmp, 22), 63u) << "height";
  EXPECT_EQ(static_cast<unsigned char>(bmp[28]), 24) << "bits per pixel";

  // The settings: one section, CRLF lines, the show's keys.
  const std::string made = ReadSettings(p);
  EXPECT_EQ(made.rfind("[settings]\r\n", 0), 0u) << made;
  for (const char* line : {"floatspeed=2\r\n", "playsize=10\r\n", "backcolor=0\r\n", "password=\r\n",
                           "border=yes\r\n", "mousemove=0\r\n"})
    EXPECT_NE(made.find(line), std::string::npos) << "no " << line << " in\n" << made;

  // A second run keeps what the user chose and only adds what is missing.
  std::string edited = made;
  const auto at = edited.find("floatspeed=2\r\n");
  ASSERT_NE(at, std::string::npos);
  edited.replace(at, 14, "floatspeed=77\r\n");
  const auto border = edited.find("border=yes\r\n");
  ASSERT_NE(border, std::string::npos);
  edited.erase(border, 12);
  edited += "; a comment of the user's";  // and no line end at the end
  WriteSettingsText(p, edited);
  MakeDemo(p);
  EXPECT_EQ(ReadSettings(p), edited + "\r\nborder=yes\r\n");
}

// The demo's show: its background colour, and its clip at its own size, floating.
TEST_F(Demo, ShowPlaysTheClipFloatingOverTheBackground) {
  const Product p = MakeProduct("vantera", false);
  MakeDemo(p);
  const std::uint32_t background = RgbFromColorRef(0x000000);

  // The tune stays unheard: the sound tests running beside this one record the shared
  // sound server, and a show without a server goes on silently.
  StartOptions silent;
  silent.env["PULSE_SERVER"] = "unix:" + Root() + "/no-sound-server";
  Process& show = Start(p, {"/s"}, silent);
  ASSERT_TRUE(WaitForWindow(show, 10s, [&](const WindowInfo& w) { return w.width == screen.width; }))
      << show.Output();
  EXPECT_TRUE(WaitUntil([&] { return ColourDistance(Pixel(2, 2), background) <= 2; }, 5s))
      << "corner " << HexRgb(Pixel(2, 2)) << ", expected " << HexRgb(background);

  std::optional<Image::Box> first;
  ASSERT_TRUE(WaitUntil(
      [&] {
        first = NotBackground(GrabScreen(), background);
        return first && first->right - first->left >= 318 && first->bottom - first->top >= 238;
      },
      10s))
      << "no clip on the screen: " << Screenshot("no-clip");
  EXPECT_LE(first->right - first->left, 322);
  EXPECT_LE(first->bottom - first->top, 242);

  std::optional<Image::Box> later;
  EXPECT_TRUE(WaitUntil(
      [&] {
        later = NotBackground(GrabScreen(), background);
        return later && (later->left != first->left || later->top != first->top);
      },
      5s))
      << "the clip does not float";

  Key("Escape");
  EXPECT_EQ(show.WaitExit(10s), 0) << show.Output();
}

}  // namespace
}  // namespace vantera::e2e
