// The controls that behave beyond their geometry: sliders (direction, values outside the
// range), timers (restart on enable, no re-entry, stop with their window), pictures, and
// lines drawn on a window's surface, read back as pixels.
#include <QDir>
#include <QImage>
#include <QScreen>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <chrono>

#include "look/layouts.h"
#include "toolkit_support.h"

namespace vantera::qt::testing {
namespace {

using ToolkitControls = ToolkitTest;
using Clock = std::chrono::steady_clock;

// Keeps processing events while it polls, so timers and repaints go on. It returns as soon as
// done() holds, or false once ms have passed.
bool WaitFor(const std::function<bool()>& done, int ms = 3000) { return QTest::qWaitFor(done, ms); }

// Gives nullptr when the named control is not backed by a QSlider; the callers use the result
// unchecked.
QSlider* SliderOf(Form& form, const char* name) { return qobject_cast<QSlider*>(WidgetOf(form[name])); }

// The thumb's top edge in the slider's pixels.
int ThumbTop(QSlider* s) {
  // The option is filled by hand because QSlider's own initStyleOption is protected. It has to
  // mirror the slider's state, or the style computes the thumb for a different position.
  QStyleOptionSlider opt;
  opt.initFrom(s);
  opt.orientation = s->orientation();
  opt.minimum = s->minimum();
  opt.maximum = s->maximum();
  opt.sliderPosition = s->sliderPosition();
  opt.sliderValue = s->value();
  // Same rule as QSlider's own: a vertical slider of normal appearance has its maximum at the top,
  // which the style calls upside down. Inverted appearance puts the minimum there instead.
  opt.upsideDown = s->orientation() == Qt::Vertical ? !s->invertedAppearance() : s->invertedAppearance();
  opt.subControls = QStyle::SC_SliderHandle;
  return s->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, s).top();
}

TEST_F(ToolkitControls, SlidersShareTheirFastEndAndKeepValuesOutsideTheRange) {
  Recorder events;
  auto form = ui.CreateForm(layouts::Setup(), events);
  ShowAndWait(*form);
  Control& flt = (*form)["hsbSpeed"];    // 1 (fastest) .. 401, reversed
  Control& play = (*form)["VSlider1"];   // 1 .. 20 (fastest)
  Control& size = (*form)["VSlider2"];   // 1 .. 21 (largest)

  // The fast or large end of all three is at the top.
  flt.SetValue(1);
  play.SetValue(20);
  size.SetValue(21);
  // Thumb positions are compared in pixels, not values: 1 on the reversed slider and 20 and 21 on
  // the other two must all land on the same row.
  const int top = ThumbTop(SliderOf(*form, "VSlider1"));
  EXPECT_EQ(ThumbTop(SliderOf(*form, "hsbSpeed")), top);
  EXPECT_EQ(ThumbTop(SliderOf(*form, "VSlider2")), top);
  flt.SetValue(401);
  play.SetValue(1);
  EXPECT_GT(ThumbTop(SliderOf(*form, "hsbSpeed")), top);
  EXPECT_EQ(ThumbTop(SliderOf(*form, "hsbSpeed")), ThumbTop(SliderOf(*form, "VSlider1")));

  // Up moves every thumb towards the top: faster floating is a smaller value.
  events.log.clear();
  // Values well inside both ranges leave room for a step either way. Setting them raises Change
  // too, so the log is cleared again before the keys are sent.
  flt.SetValue(200);
  play.SetValue(10);
  events.log.clear();
  flt.SetFocus();
  QTest::keyClick(WindowOf(*form)->windowHandle(), Qt::Key_Up);
  play.SetFocus();
  QTest::keyClick(WindowOf(*form)->windowHandle(), Qt::Key_Up);
  EXPECT_EQ(events.Lines("Change"), (std::vector<std::string>{"Change hsbSpeed 199", "Change VSlider1 11"}));

  // Dragging the thumb scrolls through the values; letting go changes the value once.
  play.SetValue(1);
  events.log.clear();
  QSlider* s = SliderOf(*form, "VSlider1");
  QStyleOptionSlider opt;
  opt.initFrom(s);
  // Three pixels below the thumb's top edge, at mid-width, is a point on the thumb itself, so the
  // press grabs it and does not page the slider. It is mapped to the window because the mouse
  // events are sent there.
  const QPoint grip = s->mapTo(WindowOf(*form), QPoint(s->width() / 2, ThumbTop(s) + 3));
  QWindow* win = WindowOf(*form)->windowHandle();
  QTest::mousePress(win, Qt::LeftButton, Qt::NoModifier, grip);
  QTest::mouseMove(win, grip - QPoint(0, 10));
  QTest::mouseMove(win, grip - QPoint(0, 30));
  // Released where the last move ended, so the final value must equal the last one scrolled to.
  QTest::mouseRelease(win, Qt::LeftButton, Qt::NoModifier, grip - QPoint(0, 30));
  const auto scrolls = events.Lines("Scroll");
  const auto changes = events.Lines("Change");
  ASSERT_FALSE(scrolls.empty());
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0], "Change VSlider1 " + std::to_string(play.Value()));
  EXPECT_EQ(scrolls.back(), "Scroll VSlider1 " + std::to_string(play.Value()));
  EXPECT_GT(play.Value(), 1) << "dragged up: faster";

  struct OutOfRange {
    int given, shown;
  };
  // The control remembers the value it was given while the thumb stops at the nearest end: 500
  // reads back as 500 with the slider at 401. Going from 0 to -7 leaves the slider at 1, yet
  // Change is still raised, because the given values differ.
  for (OutOfRange c : {OutOfRange{500, 401}, OutOfRange{0, 1}, OutOfRange{-7, 1}, OutOfRange{401, 401}}) {
    SCOPED_TRACE(c.given);
    events.log.clear();
    flt.SetValue(c.given);
    EXPECT_EQ(flt.Value(), c.given);
    EXPECT_EQ(SliderOf(*form, "hsbSpeed")->value(), c.shown);
    EXPECT_EQ(events.Lines("Change"), std::vector<std::string>{"Change hsbSpeed " + std::to_string(c.given)});
    flt.SetValue(c.given);  // the same value again changes nothing
    EXPECT_EQ(events.Lines("Change").size(), 1u);
  }
}

TEST_F(ToolkitControls, EnablingATimerStartsItsIntervalAfresh) {
  Recorder events;
  Clock::time_point restarted;
  std::vector<Clock::time_point> ticks;
  events.onTimer = [&] { ticks.push_back(Clock::now()); };
  auto form = ui.CreateForm(layouts::EnterPass(), events);  // Timer1: 15000 ms, off
  ShowAndWait(*form);
  Control& timer = (*form)["Timer1"];
  timer.SetInterval(300);
  timer.SetEnabled(true);
  // 200 of the 300 ms are used up here. Had the second enable not restarted the interval, the tick
  // would come about 100 ms after it and fail the check below.
  QTest::qWait(200);
  timer.SetEnabled(true);  // already on: the interval begins again
  restarted = Clock::now();
  ASSERT_TRUE(WaitFor([&] { return !ticks.empty(); }));
  // The 10 ms of slack cover the timer's rounding and the moment between the restart and the time
  // stamp.
  EXPECT_GE(ticks[0] - restarted, std::chrono::milliseconds(290));

  // Off, then on again: the same.
  timer.SetEnabled(false);
  ticks.clear();
  // Longer than the whole interval, so a timer that was still running would have ticked by now.
  QTest::qWait(350);
  EXPECT_TRUE(ticks.empty());
  timer.SetEnabled(true);
  restarted = Clock::now();
  ASSERT_TRUE(WaitFor([&] { return !ticks.empty(); }));
  EXPECT_GE(ticks[0] - restarted, std::chrono::milliseconds(290));
}

TEST_F(ToolkitControls, ATimerNeverReentersItsHandlerAndStopsWithItsWindow) {
  Recorder events;
  int depth = 0, deepest = 0, calls = 0;
  // The handler lasts 60 ms and yields throughout, while Timer2 is due every 10 ms, so several
  // ticks fall due during one call. If one were delivered from within Yield, depth would reach 2
  // and deepest would keep it.
  events.onTimer = [&] {
    ++calls;
    deepest = std::max(deepest, ++depth);
    // The handler yields for a while, as the show's handlers do.
    const auto until = Clock::now() + std::chrono::milliseconds(60);
    while (Clock::now() < until) ui.Yield();
    --depth;
  };
  auto form = ui.CreateForm(layouts::Error(), events);  // Timer2: 10 ms, on
  (*form)["Timer1"].SetEnabled(false);
  ShowAndWait(*form);
  // Three calls also show that the timer goes on ticking after a handler that overran its
  // interval.
  ASSERT_TRUE(WaitFor([&] { return calls >= 3; }));
  EXPECT_EQ(deepest, 1);

  form->Close();
  const int after = calls;
  // Ten intervals of Timer2, ample for a surviving timer to show itself. The second wait checks
  // the same after enabling it on the closed window.
  QTest::qWait(100);
  EXPECT_EQ(calls, after) << "a closed window's timers do not run";
  (*form)["Timer2"].SetEnabled(true);
  QTest::qWait(100);
  EXPECT_EQ(calls, after);
}

TEST_F(ToolkitControls, AnImageLoadsAPictureFileOrStaysEmpty) {
  QTemporaryDir dir;
  const QString bmp = dir.filePath("logo.bmp");
  // Much smaller than the control, so the pixel probed at (270, 60) is red only if the picture was
  // stretched.
  QImage img(40, 10, QImage::Format_RGB32);
  img.fill(qRgb(255, 0, 0));
  ASSERT_TRUE(img.save(bmp, "BMP"));
  QFile junk(dir.filePath("junk.bmp"));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  // The text begins with the BMP signature "BM", so the file looks like a bitmap at first and
  // fails only when its header is read.
  junk.write("BM not really a bitmap");
  junk.close();

  Recorder events;
  auto form = ui.CreateForm(layouts::Setup(), events);
  ShowAndWait(*form);
  Control& logo = (*form)["Image1"];  // stretched over 279 x 63 pixels
  QWidget* w = WidgetOf(logo);
  EXPECT_FALSE(w->isVisible());
  ASSERT_TRUE(logo.LoadPicture(bmp.toStdString()));
  EXPECT_TRUE(w->isVisible());
  const QImage shown = w->grab().toImage();
  EXPECT_EQ(shown.pixelColor(270, 60), QColor(255, 0, 0)) << "stretched to fill the area";
  struct Bad {
    const char* what;
    std::string path;
  };
  for (const Bad& b : {Bad{"missing", dir.filePath("none.bmp").toStdString()},
                       Bad{"not a picture", dir.filePath("junk.bmp").toStdString()},
                       Bad{"a folder", dir.path().toStdString()}, Bad{"empty name", ""}}) {
    SCOPED_TRACE(b.what);
    // A good picture is loaded before each bad path, so the failed load has to clear something and
    // cannot pass by finding the control already empty.
    ASSERT_TRUE(logo.LoadPicture(bmp.toStdString()));
    EXPECT_FALSE(logo.LoadPicture(b.path));
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(logo.Visible()) << "still visible as a control, only empty";
  }
}

TEST_F(ToolkitControls, ButtonsLookPressedWhileHeldAndCheckBoxesToggleOnClick) {
  Recorder events;
  auto form = ui.CreateForm(layouts::Setup(), events);
  QWindow* win = ShowAndWait(*form);
  QWidget* ok = WidgetOf((*form)["cmdOK"]);
  const QPoint centre = ok->mapTo(WindowOf(*form), ok->rect().center());
  const QColor white(255, 255, 255), shadow(128, 128, 128);
  // Just inside the black outline: the raised edge is white, the pressed one grey.
  EXPECT_EQ(ok->grab().toImage().pixelColor(2, 2), white);
  QTest::mousePress(win, Qt::LeftButton, Qt::NoModifier, centre);
  // While the button is held, the dark edge stands at (1, 1) and the pixel inside it shows the
  // light grey face.
  EXPECT_EQ(ok->grab().toImage().pixelColor(2, 2), QColor(192, 192, 192));
  EXPECT_EQ(ok->grab().toImage().pixelColor(1, 1), shadow);
  QTest::mouseRelease(win, Qt::LeftButton, Qt::NoModifier, centre);
  EXPECT_EQ(ok->grab().toImage().pixelColor(2, 2), white);
  EXPECT_EQ(events.Lines("Click"), std::vector<std::string>{"Click cmdOK"});

  Control& mute = (*form)["SSCheck2"];
  QWidget* box = WidgetOf(mute);
  // Ten pixels from the right end lies well away from the box's tick square, so this shows that a
  // click on the caption area toggles too.
  const QPoint onCaption = box->mapTo(WindowOf(*form), QPoint(box->width() - 10, box->height() / 2));
  EXPECT_FALSE(mute.Checked());
  QTest::mouseClick(win, Qt::LeftButton, Qt::NoModifier, onCaption);
  EXPECT_TRUE(mute.Checked());
  QTest::mouseClick(win, Qt::LeftButton, Qt::NoModifier, onCaption);
  EXPECT_FALSE(mute.Checked());
  // Switching on and switching off each raise one Click. The log was not cleared, so the button's
  // entry still leads.
  EXPECT_EQ(events.Lines("Click"), (std::vector<std::string>{"Click cmdOK", "Click SSCheck2", "Click SSCheck2"}));
  mute.SetChecked(true);  // from the program: no Click
  EXPECT_EQ(events.Lines("Click").size(), 3u);
}

// What the screen shows of a window, without painting it again.
QImage OnScreen(QWidget* w) {
  // QWidget::grab would render the widget anew and run its painting; reading the screen leaves a
  // line drawn outside paint as it is.
  return w->screen()->grabWindow(w->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

TEST_F(ToolkitControls, LinesDrawnOnTheSurfaceIncludeTheirEndPoint) {
  Recorder events;
  // The lines are drawn from the paint handler, so each rendering of the window, including the
  // grab below, draws them again in this order.
  events.onPaint = [&] {
    events.form->DrawLine(10, 20, 40, 20, colours::kNavy, Unit::Pixels);     // horizontal
    events.form->DrawLine(150, 300, 150, 600, colours::kWhite, Unit::Twips);  // (10,20)-(10,40)
    events.form->DrawLine(50, 50, 60, 60, colours::kDarkRed, Unit::Pixels);   // diagonal
  };
  auto form = ui.CreateForm(layouts::Saver(), events);  // nothing visible on its surface
  form->SetBackColour(colours::kLightGrey);
  ShowAndWait(*form);
  QWidget* w = WindowOf(*form);
  const QImage img = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QColor navy(0, 0, 128), white(255, 255, 255), red(128, 0, 0), grey(192, 192, 192);
  struct Px {
    int x, y;
    QColor colour;
  };
  // The probes take the end points and the pixels just past them: the horizontal line fills x 40
  // but not 41, the vertical one y 40 but not 41. Both start at (10, 20), which is white because
  // the vertical line is drawn later. The grey at (10, 19) and (11, 21) shows that neither line
  // strays beside its path.
  for (Px p : {Px{10, 20, white}, Px{11, 20, navy}, Px{40, 20, navy}, Px{41, 20, grey},
               Px{10, 19, grey}, Px{10, 40, white}, Px{10, 41, grey}, Px{11, 21, grey},
               Px{50, 50, red}, Px{55, 55, red}, Px{60, 60, red}, Px{61, 61, grey}}) {
    EXPECT_EQ(img.pixelColor(p.x, p.y), p.colour) << p.x << "," << p.y;
  }
}

TEST_F(ToolkitControls, ALineDrawnOutsidePaintStaysUntilThatPartIsPaintedAfresh) {
  Recorder events;
  auto form = ui.CreateForm(layouts::Saver(), events);
  form->SetBackColour(colours::kBlack);
  ShowAndWait(*form);
  QWidget* w = WindowOf(*form);
  // No paint handler is set, so nothing would draw these lines again once their pixels are painted
  // over.
  form->DrawLine(5, 5, 30, 5, colours::kWhite, Unit::Pixels);
  form->DrawLine(5, 100, 30, 100, colours::kWhite, Unit::Pixels);
  // Waiting for the line drawn second means that the first has had its chance to reach the screen
  // as well.
  ASSERT_TRUE(WaitFor([&] { return OnScreen(w).pixelColor(30, 100) == QColor(Qt::white); }));
  EXPECT_EQ(OnScreen(w).pixelColor(30, 5), QColor(Qt::white));
  // Something repaints the top of the window only: that line goes, the other stays.
  w->repaint(QRect(0, 0, 100, 50));
  const QImage after = OnScreen(w);
  EXPECT_EQ(after.pixelColor(30, 5), QColor(Qt::black));
  EXPECT_EQ(after.pixelColor(30, 100), QColor(Qt::white));
  // A new background colour paints everything afresh.
  form->SetBackColour(colours::kNavy);
  // No line ever touched (60, 60), so navy there tells that the new background has reached the
  // screen, and the old line can then be checked.
  ASSERT_TRUE(WaitFor([&] { return OnScreen(w).pixelColor(60, 60) == QColor(0, 0, 128); }));
  EXPECT_EQ(OnScreen(w).pixelColor(30, 100), QColor(0, 0, 128));
}

// The drop-down list: filled, it chooses none until told; a choice by the program or by
// the user's key raises Change once; an index outside the list chooses none.
TEST_F(ToolkitControls, DropDownListChoosesAndReportsTheChoice) {
  Recorder events;
  auto form = ui.CreateForm(layouts::Desktop(), events);
  ShowAndWait(*form);
  Control& list = (*form)["cboName"];
  // Starts from an empty list whatever the layout put in it, so the count and the indexes below
  // depend only on the three items added.
  list.ClearItems();
  for (const char* item : {"(None)", "Acme", "Vantera"}) list.AddItem(item);
  EXPECT_EQ(list.ListCount(), 3);
  EXPECT_EQ(list.ListIndex(), -1);
  EXPECT_EQ(list.Text(), "");
  EXPECT_TRUE(events.Lines("Change").empty()) << "filling the list changed the choice";

  list.SetListIndex(1);
  EXPECT_EQ(list.Text(), "Acme");
  // The number logged is not the index, which is 1 here; the choice has to be read from ListIndex
  // or Text.
  EXPECT_EQ(events.Lines("Change"), (std::vector<std::string>{"Change cboName 0"}));

  events.log.clear();
  list.SetFocus();
  // One step down from index 1 reaches the last item, and the key raises Change just as
  // SetListIndex does.
  QTest::keyClick(WidgetOf(list), Qt::Key_Down);
  EXPECT_EQ(list.ListIndex(), 2);
  EXPECT_EQ(list.Text(), "Vantera");
  EXPECT_EQ(events.Lines("Change").size(), 1u);

  // With three items the valid indexes are 0 to 2; 7 drops the choice and is not clamped to the
  // last item.
  list.SetListIndex(7);
  EXPECT_EQ(list.ListIndex(), -1);
  list.ClearItems();
  EXPECT_EQ(list.ListCount(), 0);
  form->Close();
}

}  // namespace
}  // namespace vantera::qt::testing
