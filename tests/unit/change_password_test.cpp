// The password change behind the setup dialog's Password button.
#include <gtest/gtest.h>

#include <deque>

#include "fake/fake_platform.h"
#include "password/change.h"
#include "settings/password.h"
#include "setup/setup.h"

namespace vantera {
namespace {

// One answer to one showing of Form11: the text typed, then Enter (ok) or Escape.
struct Answer {
  std::string text;
  bool ok = true;
};

// Drives the password questions from outside: the constructor opens the setup dialog,
// ClickPassword queues the answers, and Respond feeds them one by one into Form11 while the click
// is still inside the modal loop.
struct ChangeFixture : ::testing::Test {
  fake::FakePlatform fake;
  Program program{fake.platform()};
  std::unique_ptr<FormEvents> setup;
  std::deque<Answer> answers;
  std::vector<std::string> questions;  // Label2 of each showing
  std::vector<std::string> displayed;  // what the box showed of the typed text
  std::vector<std::string> messages;
  // Showings answered so far, compared with the ShowModal entries in fake.log. A test that clears
  // the log after a click must set this back to 0, or the next showing looks answered already.
  int answered = 0;

  ChangeFixture() {
    fake.folders.insert("/win/vantera");
    setup = OpenSetup(program);
    fake.onMessageBox = [this](std::string_view text, int style, std::string_view title) {
      // Style, title and text are joined so that one comparison with kWrong covers all three.
      messages.push_back(std::to_string(style) + "|" + std::string(title) + "|" + std::string(text));
      return 1;
    };
  }

  // Answers each new showing of Form11 with the next answer, from inside its modal loop.
  void Respond() {
    // Looks again one step of the fake clock later. A showing is answered when the count of
    // ShowModal calls exceeds answered, so a form that is still there after its answer does not
    // get a second one.
    fake.At(fake.Now() + 1, [this] {
      const auto shown = fake.Calls({"ShowModal(Form11)"}).size();
      fake::FakeForm* f = fake.FindForm("Form11");
      if (f && static_cast<int>(shown) > answered && !answers.empty()) {
        ++answered;
        const Answer a = answers.front();
        answers.pop_front();
        questions.push_back(f->Ctl("Label2").Text());
        fake.Type(a.text);
        // Read before the key goes in, because Enter or Escape ends the showing.
        displayed.push_back(f->Ctl("Text1").Displayed());
        fake.PressKey(a.ok ? 0x0D : 0x1B, a.ok ? 13 : 27);
      }
      // Polling goes on while answers remain, which is how a two-answer script meets the second
      // question; with the queue empty nothing more is scheduled.
      if (!answers.empty()) Respond();
    });
  }

  // Respond must come before the click, which returns only after the questions are over. The final
  // clear keeps an unused answer from leaking into a later click.
  void ClickPassword(std::deque<Answer> script) {
    answers = std::move(script);
    Respond();
    fake.Click("frmSetup", "cmdPassword");
    EXPECT_TRUE(answers.empty()) << answers.size() << " answers left unused";
    answers.clear();
  }
};

// One multiplication sign for each byte typed; for the ASCII passwords of the table that is one
// for each character.
std::string Masked(const std::string& typed) {
  std::string out;
  for (std::size_t i = 0; i < typed.size(); ++i) out += "\u00D7";
  return out;
}

constexpr char kCurrent[] = "Please enter the current screen saver password:";
constexpr char kNew[] = "Please enter the new passsword.  Leave blank for no password:";
constexpr char kWrong[] =
    "16|Password|The correct password was not entered.  The password was not changed.";

TEST_F(ChangeFixture, PasswordChangeTable) {
  const std::string hashed = MakePasswordValue("Secret");
  enum Outcome { Unchanged, Removed, NowNew };
  struct Row {
    const char* name;
    // The stored value before the click: empty for no password, a hashed value, or the password in
    // plain text, which must be accepted too when the answer matches exactly.
    std::string before;
    std::deque<Answer> script;
    std::vector<std::string> questions;
    bool message;
    // The rows that end in NowNew type n3w as the new password; the check in the switch relies on
    // that.
    Outcome outcome;
  } rows[] = {
      {"none set: only the new password, visible", "", {{"n3w"}}, {kNew}, false, NowNew},
      {"none set: new cancelled", "", {{"n3w", false}}, {kNew}, false, Unchanged},
      {"wrong case", hashed, {{"secret"}}, {kCurrent}, true, Unchanged},
      {"extra blank", hashed, {{"Secret "}}, {kCurrent}, true, Unchanged},
      {"empty answer", hashed, {{""}}, {kCurrent}, true, Unchanged},
      {"current cancelled", hashed, {{"Secret", false}}, {kCurrent}, false, Unchanged},
      {"correct, then new", hashed, {{"Secret"}, {"n3w"}}, {kCurrent, kNew}, false, NowNew},
      {"correct, then new cancelled", hashed, {{"Secret"}, {"n3w", false}}, {kCurrent, kNew},
       false, Unchanged},
      {"correct, then empty", hashed, {{"Secret"}, {""}}, {kCurrent, kNew}, false, Removed},
      {"plain value, wrong case", "Secret", {{"SECRET"}}, {kCurrent}, true, Unchanged},
      {"plain value, correct", "Secret", {{"Secret"}, {"n3w"}}, {kCurrent, kNew}, false, NowNew},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.name);
    program.passwordValue = row.before;
    questions.clear();
    displayed.clear();
    messages.clear();
    fake.log.clear();
    answered = 0;
    ClickPassword(row.script);
    EXPECT_EQ(questions, row.questions);
    EXPECT_EQ(messages, row.message ? std::vector<std::string>{kWrong} : std::vector<std::string>{});
    switch (row.outcome) {
      case Unchanged: EXPECT_EQ(program.passwordValue, row.before); break;
      case Removed: EXPECT_EQ(program.passwordValue, ""); break;
      case NowNew:
        // This holds for the row that starts from a plain value as well: the change leaves a
        // hashed one behind.
        EXPECT_TRUE(IsHashedPasswordValue(program.passwordValue));
        EXPECT_TRUE(PasswordMatches("n3w", program.passwordValue));
        break;
    }
    // The current password is masked, the new one shown as typed.
    for (std::size_t i = 0; i < questions.size(); ++i)
      EXPECT_EQ(displayed[i], questions[i] == kNew ? row.script[i].text : Masked(row.script[i].text));
    // The finish: the focus on OK, the default pointer.
    EXPECT_TRUE(fake.Open("frmSetup").Ctl("cmdOK").HasFocus());
    EXPECT_FALSE(fake.busy);
    // Being the last entry, the default pointer comes after everything else the click logs.
    EXPECT_EQ(fake.log.back(), "Busy(0)");
  }
}

// The log and answered stay untouched between the clicks, so questions adds up over all three:
// kNew for the first, kCurrent alone for the wrong answer, then kCurrent and kNew.
TEST_F(ChangeFixture, SecondClickAsksForThePasswordTheFirstClickSet) {
  ClickPassword({{"first"}});
  ClickPassword({{"wrong"}});
  EXPECT_EQ(messages, std::vector<std::string>{kWrong});
  ClickPassword({{"first"}, {"second"}});
  EXPECT_EQ(questions, (std::vector<std::string>{kNew, kCurrent, kCurrent, kNew}));
  EXPECT_TRUE(PasswordMatches("second", program.passwordValue));
}

// Two showings, each with the default pointer just before ShowModal and the busy one before its
// Close; the last Busy(0) ends the whole change.
TEST_F(ChangeFixture, BusyPointerAroundEachStep) {
  program.passwordValue = "pw";
  fake.log.clear();
  ClickPassword({{"pw"}, {"x"}});
  EXPECT_EQ(fake.Calls({"Busy", "ShowModal", "Close(Form11)"}),
            (std::vector<std::string>{"Busy(1)", "Busy(1)", "Busy(0)", "ShowModal(Form11)",
                                      "Busy(1)", "Close(Form11)", "Busy(1)", "Busy(1)", "Busy(0)",
                                      "ShowModal(Form11)", "Busy(1)", "Close(Form11)",
                                      "Busy(0)"}));
}

// Opening the setup dialog registers the help file, and the question leaves it cleared even when
// it is cancelled, as here.
TEST_F(ChangeFixture, HelpRegistrationIsClearedByTheQuestion) {
  EXPECT_EQ(fake.helpFile, "/win/vantera/sshelp.hlp");
  ClickPassword({{"x", false}});
  EXPECT_EQ(fake.helpFile, "");
}

}  // namespace
}  // namespace vantera
