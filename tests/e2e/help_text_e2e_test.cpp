// `vantera-help --text` and `--html` as a user runs them: no display, a legacy help file in, its topics
// as plain text or pages out; a file it cannot read gives one line and status 2.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "helpfile/legacy_help_writer.h"

extern char** environ;

namespace {

// The status stays -1 when the program could not be spawned or was ended by a signal, so it can't
// be mistaken for an exit code, which is 0 to 255.
struct Ran {
  int status = -1;
  std::string out, err;
};

// A file that can't be opened reads as an empty string, so a page that was never written shows up
// as a failed search in the test rather than an error here.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The help program beside the saver, run without a display.
Ran HelpProgram(const std::vector<std::string>& args, const std::string& folder) {
  // Keeps the path up to and including the last slash: "/b/vantera.scr" becomes "/b/vantera-help".
  // posix_spawn does not search PATH, so the folder has to be right.
  std::string program = VANTERA_BINARY;
  program = program.substr(0, program.rfind('/') + 1) + "vantera-help";
  std::vector<char*> argv{program.data()};
  // argv needs writable char pointers and args is const. The copy owns the characters and must
  // live until the spawn.
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("DISPLAY=", 0) != 0 && std::string(*e).rfind("WAYLAND_DISPLAY=", 0) != 0) env.push_back(*e);
  // Pointers are taken only once env is complete. Growing the vector moves its strings, and a
  // short string keeps its characters inside itself, so earlier pointers would dangle.
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string out = folder + "/out", err = folder + "/err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // O_TRUNC matters because a test runs the program several times with the same folder: each run
  // must see its own output only.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  Ran run;
  // posix_spawn returns the error number itself, with 0 for success.
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  // Read only after waitpid, when the program has written everything it will.
  run.out = Slurp(out);
  run.err = Slurp(err);
  return run;
}

TEST(HelpTextProgram, EveryTopicOfALegacyFileAsPlainTextWithoutADisplay) {
  using namespace vantera::helpfile::testing;
  // mkdtemp overwrites the X's in place, so this must be an array and not a pointer to a literal.
  char templ[] = "/tmp/vantera-help-text-e2e-XXXXXX";
  const std::string folder = ::mkdtemp(templ);
  HelpSource source;
  source.packed = false;
  source.charset = 238;  // Central European
  WriterTopic first, second;
  // A hex escape swallows every hex digit after it, so the a and c are escaped too. The h is no
  // hex digit and can stand plain.
  first.title = "\x8A\x61\x63h";  // Šach
  WriterParagraph p;
  WriterPiece piece;
  piece.text = std::string(4500, 'z');
  p.pieces = {piece};
  first.paragraphs = {p};
  piece.text = "\x9E\x6C\x75\x9D";  // žluť
  p.pieces = {piece};
  second.title = "Second";
  second.paragraphs = {p, p};
  source.topics = {first, second};
  const auto bytes = WriteLegacyHelp(source);
  const std::string file = folder + "/cs.hlp";
  // The temporary stream is closed, and so flushed, at the end of this statement, before the
  // program opens the file.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
  const Ran text = HelpProgram({"--text", file}, folder);
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.err, "");
  // Each topic is a form feed on its own line, the title, then one line a paragraph. The bytes of
  // charset 238 come out as UTF-8, the 4500 letters stay on one line, and the repeated paragraph
  // appears twice.
  EXPECT_EQ(text.out, "\f\nŠach\n" + std::string(4500, 'z') + "\n\f\nSecond\nžluť\nžluť\n");

  std::ofstream(folder + "/page.hlp") << "<html>not that format</html>";
  // The first file exists but has the wrong format; the second was never made.
  for (const std::string& bad : {folder + "/page.hlp", folder + "/none.hlp"}) {
    const Ran refused = HelpProgram({"--text", bad}, folder);
    EXPECT_EQ(refused.status, 2) << bad;
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    EXPECT_EQ(refused.err.rfind("vantera-help: " + bad + ": ", 0), 0u) << refused.err;
  }
  std::filesystem::remove_all(folder);
}

// --html: a page a topic and the contents, linked to one another, the pictures as PNG.
TEST(HelpTextProgram, PagesWithWorkingLinksAndPicturesWithoutADisplay) {
  using namespace vantera::helpfile::testing;
  char templ[] = "/tmp/vantera-help-html-e2e-XXXXXX";
  const std::string folder = ::mkdtemp(templ);
  HelpSource source;
  source.title = "Pages";
  WriterBitmap dot;
  dot.width = 3;
  dot.height = 2;
  dot.bitCount = 24;
  // One value a pixel, 3 x 2 = 6. The test checks the size of the PNG, not its colours.
  dot.values = {0xFF0000, 0x00FF00, 0x0000FF, 0, 0, 0xFFFFFF};
  source.bitmaps = {dot};
  WriterTopic first, second;
  first.title = "First";
  first.contexts = {"first"};
  second.title = "Second";
  second.contexts = {"second"};
  WriterPiece jump, picture;
  jump.text = "to the second";
  jump.link = WriterLink::Jump;
  // A jump names a context of its target topic, not the title: "second" matches second.contexts.
  jump.target = "second";
  picture.picture = 0;
  WriterParagraph p;
  p.pieces = {jump, picture};
  first.paragraphs = {p};
  // Drops the picture; the piece left is still a jump, now given new text and the opposite target.
  p.pieces = {jump};
  p.pieces[0].text = "back";
  p.pieces[0].target = "first";
  second.paragraphs = {p};
  source.topics = {first, second};
  const auto bytes = WriteLegacyHelp(source);
  const std::string file = folder + "/pages.hlp";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
  // Neither site nor site/pages exists yet, so the program has to create both levels.
  const Ran html = HelpProgram({"--html", file, folder + "/site/pages"}, folder);
  ASSERT_EQ(html.status, 0) << html.err;
  const std::string index = Slurp(folder + "/site/pages/index.html");
  const std::string one = Slurp(folder + "/site/pages/topic-0.html");
  const std::string two = Slurp(folder + "/site/pages/topic-1.html");
  EXPECT_NE(index.find("<a href=\"topic-0.html\">First</a>"), std::string::npos) << index;
  EXPECT_NE(index.find("<a href=\"topic-1.html\">Second</a>"), std::string::npos) << index;
  EXPECT_NE(one.find("<title>First</title>"), std::string::npos) << one;
  EXPECT_NE(one.find("href=\"topic-1.html\""), std::string::npos) << one;
  EXPECT_NE(one.find("<img src=\"picture-0.png\">"), std::string::npos) << one;
  EXPECT_NE(two.find("href=\"topic-0.html\""), std::string::npos) << two;
  const std::string png = Slurp(folder + "/site/pages/picture-0.png");
  // The 8-byte signature and the first chunk's length and type fill bytes 0 to 15; width and
  // height follow as 4 big-endian bytes each, ending at 24. On a shorter file the substr calls
  // below could throw.
  ASSERT_GE(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  // The length 8 is needed: without it the string would end at the first zero byte and be empty.
  EXPECT_EQ(png.substr(16, 8), std::string("\0\0\0\3\0\0\0\2", 8)) << "3 by 2 pixels";

  const Ran refused = HelpProgram({"--html", folder + "/none.hlp", folder + "/elsewhere"}, folder);
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
  EXPECT_EQ(::access((folder + "/elsewhere").c_str(), F_OK), -1) << "nothing made for a file it cannot read";
  std::filesystem::remove_all(folder);
}

}  // namespace
