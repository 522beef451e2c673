// Windows and their controls, as the behaviour code sees them.
//
// Manual
// ------
// A window ("form") is built by the toolkit from a FormSpec: its frame, client size and
// every control with its designed properties (look/layouts.cpp holds the five windows of
// the program). The behaviour of a window is a FormEvents object; the toolkit calls its
// handlers on the user-interface thread, one at a time, each with errors contained: an
// exception that escapes a handler is logged to stderr and the event is over.
//
// Controls are reached by name (form["cmdOK"]); asking for a name the layout does not
// have throws std::out_of_range. A Control reference stays valid as long as its Form.
//
// Geometry: every position is kept in twips relative to the control's container (the
// window or a panel). Bounds(Unit::Pixels) converts at 15 twips per pixel.
//
// Lifetimes: the Form object owns its native window. Close() hides the window, runs the
// Unload handler and ends a modal loop; the object itself lives on until its owner drops
// it, so a handler may still touch its controls after Close().
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace vantera {

enum class ControlKind {
  Label,         // static text, transparent background
  TextBox,       // single-line text entry
  Image,         // picture area; without a picture it is invisible
  Line,          // straight line between two points
  Timer,         // invisible interval timer
  BitmapButton,  // push button showing a picture beside its caption
  Panel3D,       // bevelled panel that holds other controls
  CheckBox3D,    // check box with caption on its own background colour
  Slider,        // vertical slider, whole-number values
  VideoWindow,   // the window in which the saver plays its clip
  ComboBox,      // drop-down list: one of its items is chosen, none typed
};

// The designed pictures; the toolkit supplies the bitmaps.
enum class Picture {
  None,
  ProgramIcon,   // 32x32
  OkTick,        // 31x21
  CancelCross,   // 32x32
  HelpMark,      // 32x32
  Padlock,       // 20x15
  AboutSpark,    // 23x15
  ColourShapes,  // 20x15
  Key,           // 51x55
  StopHand,      // 46x67
};

enum class FontRole {
  Dialog,      // the platform's default dialog font
  SansSerif8,  // "MS Sans Serif" 8.25 pt, regular
  ButtonBold,  // "MS Sans Serif" 8.25 pt, bold: every bitmap button
};

enum class Alignment { Left, Centre };

// The two bevel settings of the 3D panels.
enum class Bevel {
  Outer,  // SSPanel1, SSPanel4, SSPanel5, SSPanel6
  Inner,  // SSPanel2, SSPanel3
};

struct ControlSpec {
  std::string name{};
  ControlKind kind = ControlKind::Label;
  std::string container{};  // empty: the window itself
  // Twips relative to the container. A line runs from (left, top) to
  // (left + width, top + height).
  Rect bounds{};
  std::string caption{};  // "&" marks the access key
  std::optional<Colour> foreColour{};
  std::optional<Colour> backColour{};
  FontRole font = FontRole::Dialog;
  Alignment alignment = Alignment::Left;
  Picture picture = Picture::None;
  int tabIndex = -1;  // -1: takes no focus
  std::string tag{};
  char32_t passwordChar = 0;  // 0: typed text shown as it is
  bool stretch = false;       // image: the picture is stretched to fill the area
  int interval = 0;           // timer, milliseconds
  bool enabled = true;        // timers: running
  int minimum = 0, maximum = 0, value = 0;  // slider
  bool reversed = false;      // slider: its values run the other way along the track
  Bevel bevel = Bevel::Outer;  // 3D panel
  int lineWidth = 1;          // line, pixels
};

enum class Frame {
  FixedDouble,            // a dialog: fixed size, double border, caption bar
  FixedSingleNoCaption,   // the saver window
};

struct FormSpec {
  std::string name{};
  std::string caption{};
  Size client{};  // twips
  Colour background = colours::kLightGrey;
  Frame frame = Frame::FixedDouble;
  bool controlBox = false;  // a window menu with a Close command
  std::vector<ControlSpec> controls{};  // in the order of the window's control collection

  const ControlSpec* Find(std::string_view controlName) const {
    for (const auto& c : controls)
      if (c.name == controlName) return &c;
    return nullptr;
  }
};

class Control {
 public:
  virtual ~Control() = default;

  virtual const ControlSpec& Design() const = 0;
  const std::string& Name() const { return Design().name; }
  ControlKind Kind() const { return Design().kind; }
  virtual std::string Tag() const { return Design().tag; }

  // Position and size relative to the container.
  virtual Rect Bounds() const = 0;  // twips
  virtual void SetBounds(const Rect& twips) = 0;
  Rect Bounds(Unit unit) const { return Convert(Bounds(), Unit::Twips, unit); }
  void SetBounds(const Rect& r, Unit unit) { SetBounds(Convert(r, unit, Unit::Twips)); }
  // Moves without resizing, left and top together in one move.
  void Move(int left, int top, Unit unit) {
    Rect r = Bounds();
    r.left = Convert(left, unit, Unit::Twips);
    r.top = Convert(top, unit, Unit::Twips);
    SetBounds(r);
  }

  // Caption of labels, buttons and check boxes; the contents of a text box.
  virtual std::string Text() const = 0;
  virtual void SetText(std::string_view text) = 0;

  virtual Colour ForeColour() const = 0;
  virtual void SetForeColour(Colour c) = 0;
  virtual Colour BackColour() const = 0;
  virtual void SetBackColour(Colour c) = 0;

  // For a timer: whether it runs. Enabling a timer starts its interval afresh.
  virtual bool Enabled() const = 0;
  virtual void SetEnabled(bool on) = 0;
  virtual bool Visible() const = 0;
  virtual void SetVisible(bool on) = 0;
  virtual void SetFocus() = 0;
  virtual bool HasFocus() const = 0;

  // Properties of one kind of control; a control of another kind ignores them and
  // answers false, 0 or nothing.
  virtual bool Checked() const { return false; }  // check box
  virtual void SetChecked(bool) {}
  virtual int Value() const { return 0; }  // slider
  // A slider keeps a value outside its range as given and shows its thumb at the
  // nearest end. Setting a different value raises the Change event.
  virtual void SetValue(int) {}
  virtual void SetPasswordChar(char32_t) {}  // text box; 0 turns masking off
  // Image: loads a picture file; an unreadable or missing file leaves it empty and
  // answers false.
  virtual bool LoadPicture(const std::string&) { return false; }
  virtual int Interval() const { return 0; }  // timer
  virtual void SetInterval(int) {}
  // Drop-down list: its items in the order added; ListIndex() is the chosen one, -1 for
  // none, and Text() its text. Choosing another item, by the user or by SetListIndex(),
  // raises the Change event; an index outside the list chooses none.
  virtual void AddItem(std::string_view) {}
  virtual void ClearItems() {}
  virtual int ListCount() const { return 0; }
  virtual int ListIndex() const { return -1; }
  virtual void SetListIndex(int) {}

  // What assistive technology is told of the control: its name, for a control that
  // shows none of its own (a slider is named by its caption label, a text box by its
  // question), and a description (a slider's level as its label shows it).
  virtual void SetAccessibleName(std::string_view) {}
  virtual void SetAccessibleDescription(std::string_view) {}
};

// The video window. It sizes itself to the clip: after the clip is opened and after
// each change of zoom its width and height are the frame size times zoom / 100.
class VideoWindow : public Control {
 public:
  // Opens the clip; returns when its frame size is known or opening failed (then the
  // size stays as it was and Mode() never answers "playing").
  virtual void SetClipFile(const std::string& path) = 0;
  virtual void SetSpeed(int thousandths) = 0;  // 1000 = normal
  virtual void SetZoom(int percent) = 0;
  virtual int Zoom() const = 0;
  virtual void SetVolume(int volume) = 0;  // 0 silent .. 1000 normal
  // "play repeat", "stop" or "close"; anything else is ignored.
  virtual void SendCommand(std::string_view command) = 0;
  virtual std::string Mode() const = 0;  // "playing" while it plays
  virtual void SetBorder(int style) = 0;  // 0 none, 1 single line
  virtual int Border() const = 0;
};

// Handlers of one window. Every handler has an empty default.
class FormEvents {
 public:
  virtual ~FormEvents() = default;
  virtual void Activate() {}
  virtual void Paint() {}
  // Any key pressed while the window has the input (keyCode: a virtual-key code).
  virtual void KeyDown(int /*keyCode*/, int /*shift*/) {}
  // A key that produces a character code (printable, Backspace 8, Enter 13, Escape 27,
  // control combinations) while `focused` has the focus. Returning true consumes it:
  // the control never sees the key.
  virtual bool KeyPress(class Control& /*focused*/, int /*charCode*/) { return false; }
  virtual void MouseDown(int /*button*/, int /*shift*/, double /*x*/, double /*y*/) {}
  // Pointer moved over the window; x and y in pixels of the client area.
  virtual void MouseMove(int /*button*/, int /*shift*/, double /*x*/, double /*y*/) {}
  virtual void Click(Control&) {}
  virtual void DblClick(Control&) {}
  virtual void Change(Control&) {}  // a slider's value or a list's choice changed
  virtual void Scroll(Control&) {}  // a slider's thumb is being dragged
  virtual void Timer(Control&) {}
  // The window menu's Close command or the window manager's close button. The default
  // closes the window.
  virtual void CloseCommand();
  // The window closes, by any path (after Close()).
  virtual void Unload() {}

  // Set by the toolkit when the form is created, for the default CloseCommand.
  class Form* form = nullptr;
};

class Form {
 public:
  virtual ~Form() = default;

  virtual const FormSpec& Design() const = 0;
  const std::string& Name() const { return Design().name; }

  // The control of that name; throws std::out_of_range when the window has none.
  virtual Control& operator[](std::string_view controlName) = 0;
  VideoWindow& Video(std::string_view controlName);
  // All controls, in the order of the window's control collection.
  virtual std::vector<Control*> Controls() = 0;

  virtual void Show() = 0;       // modeless
  virtual void ShowModal() = 0;  // returns when the window has closed
  virtual void Close() = 0;      // hides, runs Unload, ends a modal loop; idempotent
  virtual bool IsOpen() const = 0;
  virtual void Maximise() = 0;   // covers the whole screen

  // Outer frame position on the screen and size, twips.
  virtual Rect OuterBounds() const = 0;
  virtual void MoveTo(int leftTwips, int topTwips) = 0;
  virtual Size ClientSize(Unit unit) const = 0;

  virtual void SetCaption(std::string_view caption) = 0;
  virtual std::string Caption() const = 0;
  virtual void SetBackColour(Colour c) = 0;
  virtual Colour BackColour() const = 0;
  // While disabled the window takes no key or mouse input: such events are dropped.
  virtual void SetInputEnabled(bool on) = 0;
  virtual bool InputEnabled() const = 0;

  // Draws a solid one-pixel line on the window's surface, in client coordinates of the
  // given unit, end point included.
  virtual void DrawLine(int x1, int y1, int x2, int y2, Colour colour, Unit unit) = 0;
};

inline void FormEvents::CloseCommand() {
  if (form) form->Close();
}

}  // namespace vantera
