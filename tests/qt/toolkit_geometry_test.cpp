// Every window of the program, built by the real toolkit: client size, frame, and each
// control's container and pixel geometry read back from the widgets, against the layouts.
#include <QWidget>

#include "look/layouts.h"
#include "toolkit_support.h"

namespace vantera::qt::testing {
namespace {

struct WindowCase {
  const FormSpec& (*design)();
  int clientWidth, clientHeight;  // pixels, as designed
  bool captionBar, closeButton;
  const char* firstFocus;  // the control holding the focus after Show
};

const WindowCase kWindows[] = {
    {&layouts::Setup, 313, 409, true, true, "cmdOK"},
    {&layouts::EnterPass, 265, 138, true, false, "txtPassword"},
    {&layouts::Error, 289, 146, true, true, "cmdOK"},
    {&layouts::Form11, 297, 145, true, false, "Text1"},
    {&layouts::Saver, 511, 342, false, false, nullptr},
};

// Where a control's widget must stand, in pixels of its container.
QRect Expected(const ControlSpec& c) {
  const Rect p = Convert(c.bounds, Unit::Twips, Unit::Pixels);
  if (c.kind != ControlKind::Line) return {p.left, p.top, p.width, p.height};
  // A line's widget covers its pixels, both ends included, lineWidth thick.
  const int x2 = TwipsToPixels(c.bounds.left + c.bounds.width);
  const int y2 = TwipsToPixels(c.bounds.top + c.bounds.height);
  return QRect(QPoint(std::min(p.left, x2), std::min(p.top, y2)),
               QPoint(std::max(p.left, x2) + c.lineWidth - 1, std::max(p.top, y2) + c.lineWidth - 1));
}

using ToolkitGeometry = ToolkitTest;

TEST_F(ToolkitGeometry, EveryWindowAndControlStandsAsDesigned) {
  for (const WindowCase& wc : kWindows) {
    const FormSpec& design = wc.design();
    SCOPED_TRACE(design.name);
    Recorder events;
    auto form = ui.CreateForm(design, events);
    ShowAndWait(*form);
    QWidget* window = WindowOf(*form);

    EXPECT_EQ(window->size(), QSize(wc.clientWidth, wc.clientHeight));
    EXPECT_EQ(form->ClientSize(Unit::Twips), design.client);
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "the user cannot resize it";
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_EQ(!(flags & Qt::FramelessWindowHint), wc.captionBar);
    EXPECT_EQ(bool(flags & Qt::WindowCloseButtonHint), wc.closeButton);
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(window->windowTitle().toStdString(), design.caption);

    for (const ControlSpec& c : design.controls) {
      SCOPED_TRACE(c.name);
      Control& control = (*form)[c.name];
      EXPECT_EQ(control.Bounds(), c.bounds) << "twips kept as designed";
      QWidget* w = WidgetOf(control);
      if (c.kind == ControlKind::Timer) {
        EXPECT_EQ(w, nullptr);
        continue;
      }
      ASSERT_NE(w, nullptr);
      const std::string container = c.container.empty() ? design.name : c.container;
      ASSERT_NE(w->parentWidget(), nullptr);
      EXPECT_EQ(w->parentWidget()->objectName().toStdString(), container);
      // The video window places and sizes itself (to its clip).
      if (c.kind != ControlKind::VideoWindow) {
        EXPECT_EQ(w->geometry(), Expected(c));
      }
      EXPECT_EQ(w->focusPolicy() != Qt::NoFocus, c.tabIndex >= 0);
      if (c.kind == ControlKind::Image) {
        EXPECT_EQ(w->isVisible(), c.picture != Picture::None) << "an image without a picture is invisible";
      }
    }

    // The keyboard order follows the tab positions, and the first one has the focus.
    std::vector<const ControlSpec*> order;
    for (const ControlSpec& c : design.controls)
      if (c.tabIndex >= 0) order.push_back(&c);
    std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->tabIndex < b->tabIndex; });
    auto nextStop = [](QWidget* w) {
      do w = w->nextInFocusChain();
      while (!(w->focusPolicy() & Qt::TabFocus));
      return w;
    };
    for (std::size_t i = 1; i < order.size(); ++i)
      EXPECT_EQ(nextStop(WidgetOf((*form)[order[i - 1]->name])), WidgetOf((*form)[order[i]->name]))
          << order[i - 1]->name << " -> " << order[i]->name;
    if (wc.firstFocus) {
      EXPECT_TRUE((*form)[wc.firstFocus].HasFocus());
    }
    form->Close();
  }
}

}  // namespace
}  // namespace vantera::qt::testing
