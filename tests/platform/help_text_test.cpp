// `vantera-help --text`: every topic of a legacy help file as plain text, and one line and
// status 2 for a file it cannot read.
#include "platform/posix/help_text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "helpfile/legacy_help_writer.h"

namespace vantera::posix {
namespace {

using helpfile::testing::HelpSource;
using helpfile::testing::WriteLegacyHelp;
using helpfile::testing::WriterParagraph;
using helpfile::testing::WriterPiece;
using helpfile::testing::WriterTopic;

// Alignment, indents and spacing keep their defaults, so the expected text depends on the pieces
// alone.
WriterParagraph Para(std::vector<WriterPiece> pieces) {
  WriterParagraph p;
  p.pieces = std::move(pieces);
  return p;
}

WriterPiece Piece(std::string text) {
  WriterPiece p;
  p.text = std::move(text);
  return p;
}

// A Russian file, stored, whose second topic runs over a block end, with a jump and a table.
HelpSource RussianSource() {
  HelpSource source;
  // Stored topics keep the 5000 equal letters below at full length, past the 4096 bytes of a
  // block. Packed, such a run would shrink to a fraction of that and might never cross a block
  // end.
  source.packed = false;
  // Titles and text are single bytes in this character set, while the expected output holds the
  // same words in UTF-8, so the export must convert them.
  source.charset = 204;
  source.title = "\xD1\xEF\xF0\xE0\xE2\xEA\xE0";  // Справка
  WriterTopic first;
  first.title = "\xCE\xE3\xEB\xE0\xE2\xEB\xE5\xED\xE8\xE5";  // Оглавление
  first.contexts = {"contents"};
  WriterPiece jump = Piece("\xC4\xE0\xEB\xE5\xE5");  // Далее
  jump.link = helpfile::testing::WriterLink::Jump;
  // This must equal a context name of the second topic, or the jump leads nowhere.
  jump.target = "next";
  WriterPiece broken = Piece("\xCF\xE5\xF0\xE2\xE0\xFF");  // Первая
  broken.lineBreak = true;
  first.paragraphs = {Para({broken, Piece("\xF1\xF2\xF0\xEE\xEA\xE0.")}), Para({Piece("See "), jump, Piece(".")})};
  // Two cells of one row, which the export joins with a tab: "A\tБ".
  first.table = {Para({Piece("A")}), Para({Piece("\xC1")})};  // Б
  WriterTopic second;
  second.title = "Next";
  second.contexts = {"next"};
  second.paragraphs = {Para({Piece(std::string(5000, 'x'))}), Para({Piece("\xCA\xEE\xED\xE5\xF6")})};  // Конец
  source.topics = {first, second};
  return source;
}

// Gives each test an empty folder and a way to put generated help files there. The tests pass the
// resulting path to ExportHelpText with two string streams, and so can check the topics, the
// messages and the status separately.
class HelpText : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/vantera-help-text-XXXXXX";
    root_ = ::mkdtemp(templ);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = root_ + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  std::string root_;
};

TEST_F(HelpText, EveryTopicAfterAFormFeedAndItsTitle) {
  const std::string path = Write("ru.hlp", WriteLegacyHelp(RussianSource()));
  std::ostringstream out, err;
  EXPECT_EQ(ExportHelpText("vantera-help", path, out, err), 0);
  EXPECT_EQ(err.str(), "");
  // The break inside the first paragraph comes out as a newline, just as a paragraph end does. The
  // jump leaves only its words, and the long paragraph must come back with no gap or extra byte
  // where the block ended.
  EXPECT_EQ(out.str(), "\f\nОглавление\nПервая\nстрока.\nSee Далее.\nA\tБ\n"
                       "\f\nNext\n" + std::string(5000, 'x') + "\nКонец\n");
}

TEST_F(HelpText, WhatCannotBeReadIsOneLineAndStatusTwo) {
  std::vector<std::uint8_t> damaged = WriteLegacyHelp(RussianSource());
  // The long stored paragraph alone makes the file over 5000 bytes, so 600 keeps a genuine
  // beginning and loses most of the content.
  damaged.resize(600);
  const std::string notHelp = Write("page.hlp", {'<', 'h', 't', 'm', 'l', '>'});
  const std::string cut = Write("cut.hlp", damaged);
  ::mkdir((root_ + "/folder.hlp").c_str(), 0700);
  struct Row {
    std::string path, line;
  } rows[] = {
      {root_ + "/none.hlp", "vantera-help: " + root_ + "/none.hlp: no such file\n"},
      {root_ + "/folder.hlp", "vantera-help: " + root_ + "/folder.hlp: not a file\n"},
      {notHelp, "vantera-help: " + notHelp + ": not a help file of the legacy compiled format\n"},
  };
  for (const Row& row : rows) {
    std::ostringstream out, err;
    EXPECT_EQ(ExportHelpText("vantera-help", row.path, out, err), 2) << row.path;
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), row.line);
  }
  std::ostringstream out, err;
  EXPECT_EQ(ExportHelpText("vantera-help", cut, out, err), 2);
  EXPECT_EQ(out.str(), "");
  const std::string said = err.str();
  // The wording for a damaged file is left open; only its being a single line is required.
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

TEST_F(HelpText, ProblemsGoToTheErrorsAndTheTopicsStillOut) {
  HelpSource source = RussianSource();
  // The source has no bitmaps, so any index is out of range. The piece changed is the jump in "See
  // Далее.", whose text is cleared because a picture stands in place of text.
  source.topics[0].paragraphs[1].pieces[1].picture = 7;  // a picture the file does not have
  source.topics[0].paragraphs[1].pieces[1].text.clear();
  const std::string path = Write("pictures.hlp", WriteLegacyHelp(source));
  std::ostringstream out, err;
  EXPECT_EQ(ExportHelpText("vantera-help", path, out, err), 0);
  EXPECT_NE(out.str().find("\f\nNext\n"), std::string::npos);
  // rfind with position 0 can match only at the start, so this checks the prefix.
  EXPECT_EQ(err.str().rfind("vantera-help: " + path + ": ", 0), 0u) << err.str();
  EXPECT_EQ(out.str().find("picture"), std::string::npos);
}

}  // namespace
}  // namespace vantera::posix
