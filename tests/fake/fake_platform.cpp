/*
 * Drives a program's windows from a virtual clock, with one queue for scripted input and for the
 * events that windows post to themselves. Yield() moves the clock, then Dispatch() runs what is
 * due. An input action finds the active form, updates the control and calls the form's handler
 * inside Guard(). Controls reach the log, clock and files through their form's platform reference.
 * Forms register on construction and unregister on destruction, while the platform keeps plain
 * pointers to them, so it must outlive its forms.
 */
#include "fake/fake_platform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <stdexcept>

namespace vantera::fake {

namespace {
// No prefix and no leading zeros: 0x00FF00 is logged as FF00.
std::string Hex(Colour c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%X", static_cast<unsigned>(c));
  return buf;
}
// "/win/vantera/a.ini" gives "/win/vantera", then "/win", then an empty string. A path without a
// slash also gives an empty string, which is what ends the loop in AddFile().
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}
// Zero marks a key that produces no character; PressKey() then raises KeyDown without KeyPress.
bool IsCharacterKey(int charCode) { return charCode != 0; }
}  // namespace

// The lead byte's high bits give the sequence length and each following byte carries six bits.
// U+20AC takes the third branch: 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C, so E2 82 AC.
std::string Utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return out;
}

// ---------------------------------------------------------------- FakeControl

FakeControl::FakeControl(FakeForm& form, const ControlSpec& design)
    : tag(design.tag), passwordChar(design.passwordChar), form_(form), design_(design),
      bounds_(design.bounds), text_(design.caption) {
  // A design without colours keeps the defaults from the member initialisers.
  if (design.foreColour) fore_ = *design.foreColour;
  if (design.backColour) back_ = *design.backColour;
  interval_ = design.interval;
  value_ = design.value;
  if (design.kind == ControlKind::Timer) {
    // Timers start as disabled so that SetEnabled() sees a real change: it then logs ".on" and
    // sets the first due time. It needs interval_, which is why that is copied first.
    enabled_ = false;
    SetEnabled(design.enabled);
  }
  if (design.kind == ControlKind::VideoWindow) visible_ = false;
}

// Records repeated identical bounds too. Resize() changes bounds_ directly and leaves no entry in
// moves.
void FakeControl::SetBounds(const Rect& twips) {
  bounds_ = twips;
  moves.push_back(twips);
}

void FakeControl::SetEnabled(bool on) {
  if (design_.kind == ControlKind::Timer) {
    auto& p = form_.platform;
    if (on != enabled_) p.Log(form_.Name() + "." + Name() + (on ? ".on" : ".off"));
    // Recomputed on each call, so enabling a running timer restarts its period: at 500 ms with an
    // interval of 200 the next tick moves to 700. A due time of -1 is skipped by Dispatch().
    due = on && interval_ > 0 ? p.Now() + interval_ : -1;
  }
  enabled_ = on;
}

// A disabled timer just stores the interval. A running one counts afresh from now, and zero stops
// its ticks although Enabled() stays true.
void FakeControl::SetInterval(int ms) {
  interval_ = ms;
  if (design_.kind == ControlKind::Timer && enabled_)
    due = ms > 0 ? form_.platform.Now() + ms : -1;
}

void FakeControl::SetVisible(bool on) {
  if (design_.kind == ControlKind::VideoWindow && on != visible_)
    form_.platform.Log("video.visible(" + std::to_string(on) + ")");
  visible_ = on;
}

void FakeControl::SetFocus() {
  form_.focused = this;
}

bool FakeControl::HasFocus() const { return form_.focused == this; }

// Setting the current value again raises nothing, so a Change handler can write the same value
// back without recursing. The new value is stored first, so the handler reads it.
void FakeControl::SetValue(int v) {
  if (v == value_) return;
  value_ = v;
  FakeControl* self = this;
  form_.platform.Guard("Change", [&] { form_.events.Change(*self); });
}

void FakeControl::AddItem(std::string_view item) { items.emplace_back(item); }

// Drops the selection without raising Change, unlike SetListIndex(-1) on a selected item.
void FakeControl::ClearItems() {
  items.clear();
  listIndex_ = -1;
  if (design_.kind == ControlKind::ComboBox) text_.clear();
}

// An index out of range counts as -1, which deselects and empties the text. Change is raised only
// when the resulting index differs from the current one.
void FakeControl::SetListIndex(int index) {
  if (index < 0 || index >= ListCount()) index = -1;
  if (index == listIndex_) return;
  listIndex_ = index;
  text_ = index < 0 ? std::string() : items[static_cast<std::size_t>(index)];
  FakeControl* self = this;
  form_.platform.Guard("Change", [&] { form_.events.Change(*self); });
}

// Just the first two bytes are examined. A missing, unreadable or other file also clears the
// picture that was loaded before.
bool FakeControl::LoadPicture(const std::string& path) {
  const auto bytes = form_.platform.Read(path);
  // A Windows bitmap starts with "BM".
  if (bytes && bytes->size() >= 2 && bytes->compare(0, 2, "BM") == 0) {
    picture = path;
    return true;
  }
  picture.clear();
  return false;
}

std::string FakeControl::Displayed() const {
  if (!passwordChar) return text_;
  std::string out;
  // Bytes of the form 10xxxxxx continue a character and are skipped, so a two-byte "é" yields one
  // mask character, not two.
  for (std::size_t i = 0; i < text_.size(); ++i)
    if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) out += Utf8(passwordChar);
  return out;
}

void FakeControl::Resize() {
  if (frame_.width <= 0) return;
  // Multiplying before dividing keeps whole-number precision: a 320 by 240 frame at zoom 50
  // becomes 160 by 120 pixels, then twips. Without an open clip the bounds stay as they were.
  bounds_.width = PixelsToTwips(frame_.width * zoom_ / 100);
  bounds_.height = PixelsToTwips(frame_.height * zoom_ / 100);
}

// The clip opens only if clipFrames lists the path; the files map is not consulted. Otherwise the
// mode stays empty and the frame zero, which makes Resize() and SendCommand() leave the state
// alone.
void FakeControl::SetClipFile(const std::string& path) {
  auto& p = form_.platform;
  p.Log("video.clip(" + path + ")");
  clip_ = path;
  mode_.clear();
  const auto it = p.clipFrames.find(path);
  if (it == p.clipFrames.end()) {
    frame_ = {};
    return;
  }
  frame_ = it->second;
  mode_ = "stopped";
  Resize();
}

void FakeControl::SetSpeed(int thousandths) {
  speed = thousandths;
  form_.platform.Log("video.speed(" + std::to_string(thousandths) + ")");
}

// The zoom is kept even with no clip open, so it applies when SetClipFile() opens one later.
void FakeControl::SetZoom(int percent) {
  zoom_ = percent;
  form_.platform.Log("video.zoom(" + std::to_string(percent) + ")");
  Resize();
}

void FakeControl::SetVolume(int v) {
  volume = v;
  form_.platform.Log("video.volume(" + std::to_string(v) + ")");
}

// The command must match exactly to change the mode; others are just logged. After "close" the
// frame is empty, so further commands have no effect until another clip is opened.
void FakeControl::SendCommand(std::string_view command) {
  form_.platform.Log("video.command(" + std::string(command) + ")");
  if (frame_.width <= 0) return;
  if (command == "play repeat") mode_ = "playing";
  else if (command == "stop") mode_ = "stopped";
  else if (command == "close") { mode_.clear(); frame_ = {}; }
}

void FakeControl::SetBorder(int style) {
  border_ = style;
  form_.platform.Log("video.border(" + std::to_string(style) + ")");
}

// ---------------------------------------------------------------- FakeForm

FakeForm::FakeForm(FakePlatform& p, const FormSpec& design, FormEvents& ev)
    : platform(p), events(ev), design_(design), caption_(design.caption), back_(design.background) {
  client_ = design.client;
  // A dialog's frame: 4-pixel borders and an 18-pixel caption bar.
  const bool framed = design.frame == Frame::FixedDouble;
  // A 300 by 200 pixel client area gets an outer size of 308 by 226 when framed; other styles add
  // 2 pixels each way. The sums are done in twips.
  outer_ = {0, 0, client_.width + (framed ? PixelsToTwips(8) : PixelsToTwips(2)),
            client_.height + (framed ? PixelsToTwips(26) : PixelsToTwips(2))};
  // Built in the body, once platform and design_ are set, because a timer that starts enabled
  // already logs its form's name and reads the clock.
  for (const auto& c : design.controls) controls_.push_back(std::make_unique<FakeControl>(*this, c));
  events.form = this;
  p.RegisterForm(this);
}

FakeForm::~FakeForm() {
  *alive_ = false;
  destroyed = true;
  platform.UnregisterForm(this);
}

Control& FakeForm::operator[](std::string_view controlName) { return Ctl(controlName); }

// The exception is logged when thrown within a handler, but from a bare scripted action it leaves
// Dispatch() and reaches the test.
FakeControl& FakeForm::Ctl(std::string_view controlName) {
  for (auto& c : controls_)
    if (c->Name() == controlName) return *c;
  throw std::out_of_range("no control " + std::string(controlName) + " in " + Name());
}

std::vector<Control*> FakeForm::Controls() {
  std::vector<Control*> out;
  for (auto& c : controls_) out.push_back(c.get());
  return out;
}

// Each call is logged, but showing an open form changes nothing else, not even which form counts
// as last shown.
void FakeForm::Show() {
  platform.Log("Show(" + Name() + ")");
  if (open_) return;
  open_ = true;
  everShown = true;
  platform.lastShown_ = this;
  // A focus set earlier is kept. Otherwise the lowest non-negative tab index among enabled,
  // visible controls wins, and a tie goes to the control listed first in the design.
  if (!focused) {
    FakeControl* first = nullptr;
    for (auto& c : controls_)
      if (c->Design().tabIndex >= 0 && c->Enabled() && c->Visible() &&
          (!first || c->Design().tabIndex < first->Design().tabIndex))
        first = c.get();
    focused = first;
  }
  // Posted so that Show() returns to its caller before any handler runs. Activate is queued ahead
  // of Paint, and each checks again that the form is open, so closing it in Activate cancels the
  // Paint.
  platform.Post([this, alive = alive_] {
    if (*alive && open_) platform.Guard("Activate", [&] { events.Activate(); });
  });
  platform.Post([this, alive = alive_] {
    if (*alive && open_) Repaint();
  });
}

void FakeForm::ShowModal() {
  platform.Log("ShowModal(" + Name() + ")");
  Show();
  platform.modal_.push_back(this);
  // A destructor takes the form off the modal stack, so this also happens when ProgramEnded or
  // TimeLimitReached unwinds the loop. If UnregisterForm() has already removed it, nothing is
  // erased.
  struct Pop {
    FakePlatform& p;
    FakeForm* f;
    ~Pop() {
      auto& m = p.modal_;
      m.erase(std::remove(m.begin(), m.end(), f), m.end());
    }
  } pop{platform, this};
  while (open_) platform.Yield();
}

// The form is marked closed before Unload runs, so a Close() from within that handler returns at
// once. Timers lose their due time but stay enabled; SetEnabled(true) or SetInterval() arms them
// again.
void FakeForm::Close() {
  if (!open_) return;
  open_ = false;
  platform.Log("Close(" + Name() + ")");
  for (auto& c : controls_)
    if (c->Kind() == ControlKind::Timer) c->due = -1;
  platform.Guard("Unload", [&] { events.Unload(); });
  if (platform.sysModal == this) platform.sysModal = nullptr;
}

// Client and outer size both become the full screen, so the frame allowance from the constructor
// no longer applies.
void FakeForm::Maximise() {
  platform.Log("Maximise(" + Name() + ")");
  client_ = {PixelsToTwips(platform.screen.width), PixelsToTwips(platform.screen.height)};
  outer_ = {0, 0, client_.width, client_.height};
}

void FakeForm::MoveTo(int leftTwips, int topTwips) {
  platform.Log("MoveTo(" + Name() + "," + std::to_string(leftTwips) + "," +
               std::to_string(topTwips) + ")");
  outer_.left = leftTwips;
  outer_.top = topTwips;
}

Size FakeForm::ClientSize(Unit unit) const {
  return {Convert(client_.width, Unit::Twips, unit), Convert(client_.height, Unit::Twips, unit)};
}

void FakeForm::SetCaption(std::string_view caption) { caption_ = std::string(caption); }

void FakeForm::SetBackColour(Colour c) {
  platform.Log("SetBackColour(" + Name() + "," + Hex(c) + ")");
  back_ = c;
}

void FakeForm::SetInputEnabled(bool on) {
  platform.Log("InputEnabled(" + Name() + "," + std::to_string(on) + ")");
  inputEnabled_ = on;
}

// Coordinates are kept in the caller's unit, unconverted, so the same line drawn in pixels and in
// twips compares as different.
void FakeForm::DrawLine(int x1, int y1, int x2, int y2, Colour colour, Unit unit) {
  lines.push_back({x1, y1, x2, y2, colour, unit});
}

void FakeForm::Repaint() {
  lines.clear();
  platform.Guard("Paint", [&] { events.Paint(); });
}

// ---------------------------------------------------------------- FakePlatform

FakePlatform::FakePlatform() = default;
FakePlatform::~FakePlatform() = default;

// Adds every parent folder as well: "/win/vantera/a.ini" enters "/win/vantera" and "/win".
// Replace() refuses a path whose folder is not in this set.
void FakePlatform::AddFile(const std::string& path, std::string contents) {
  files[path] = std::move(contents);
  for (std::string f = FolderOf(path); !f.empty(); f = FolderOf(f)) folders.insert(f);
}

std::string FakePlatform::DataDir() const { return windowsDir + "/vantera"; }

// The running order number keeps actions for the same millisecond in the sequence they were added.
// A time already past runs at the next dispatch.
void FakePlatform::At(std::int64_t ms, std::function<void()> action) {
  script_.push_back({ms, order_++, std::move(action)});
}

void FakePlatform::KeyAt(std::int64_t ms, int keyCode, int charCode) {
  At(ms, [=, this] { PressKey(keyCode, charCode); });
}

// The text is split now and each character copied into its own action: "aé" from 100 ms types "a"
// at 100 and "é" at 101.
void FakePlatform::TypeAt(std::int64_t ms, std::string_view text) {
  std::int64_t t = ms;
  for (std::size_t i = 0; i < text.size();) {
    // One character, with the continuation bytes of its UTF-8 form.
    std::size_t n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    At(t++, [this, ch = std::string(text.substr(i, n))] { Type(ch); });
    i += n;
  }
}

void FakePlatform::MouseMoveAt(std::int64_t ms, double x, double y) {
  At(ms, [=, this] { MoveMouse(x, y); });
}

void FakePlatform::MouseDownAt(std::int64_t ms, int button) {
  At(ms, [=, this] { PressButton(button); });
}

// The names are held as strings, not views, because the action runs after the caller's arguments
// may be gone.
void FakePlatform::ClickAt(std::int64_t ms, std::string formName, std::string controlName) {
  At(ms, [=, this] { Click(formName, controlName); });
}

// A closed form can stay on the modal stack until its loop unwinds, hence the open test. If the
// last shown form is closed, the most recently created open form takes the input.
FakeForm* FakePlatform::ActiveForm() const {
  for (auto it = modal_.rbegin(); it != modal_.rend(); ++it)
    if ((*it)->IsOpen()) return *it;
  if (lastShown_ && lastShown_->IsOpen()) return lastShown_;
  for (auto it = forms_.rbegin(); it != forms_.rend(); ++it)
    if ((*it)->IsOpen()) return *it;
  return nullptr;
}

void FakePlatform::PressKey(int keyCode, int charCode) {
  FakeForm* f = ActiveForm();
  if (!f || !f->InputEnabled()) {
    Log("key dropped");
    return;
  }
  Guard("KeyDown", [&] { f->events.KeyDown(keyCode, 0); });
  // The KeyDown handler may have closed the form, in which case the character goes nowhere.
  if (f->destroyed || !f->IsOpen()) return;
  if (keyCode == 0x70 /* F1 */ && !helpFile.empty()) Log("F1(" + helpFile + ")");
  if (!IsCharacterKey(charCode) || !f->focused) return;
  // Read after KeyDown, so the character goes to whichever control that handler focused.
  FakeControl* c = f->focused;
  bool consumed = false;
  Guard("KeyPress", [&] { consumed = f->events.KeyPress(*c, charCode); });
  // If the KeyPress handler throws, consumed is still false and the character is entered as usual.
  if (consumed || f->destroyed || c->Kind() != ControlKind::TextBox) return;
  std::string text = c->Text();
  // Backspace removes a whole character: continuation bytes first, then the lead byte, so "aé"
  // becomes "a". Other codes below 32 leave the text alone.
  if (charCode == 8) {
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
      text.pop_back();
    if (!text.empty()) text.pop_back();
  } else if (charCode >= 32) {
    text += Utf8(static_cast<char32_t>(charCode));
  }
  c->SetText(text);
}

// All characters arrive in the same millisecond, but each looks up the active form anew, so one
// that closes a window sends the rest to the next window.
void FakePlatform::Type(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    // Decode one UTF-8 character.
    unsigned char b = static_cast<unsigned char>(text[i]);
    char32_t cp = b;
    int n = 1;
    // The masks strip the length bits from the lead byte. For E2 82 AC that leaves 2, then 0x82,
    // then 0x20AC as six bits are added each time.
    if (b >= 0xF0) { cp = b & 0x07; n = 4; }
    else if (b >= 0xE0) { cp = b & 0x0F; n = 3; }
    else if (b >= 0xC0) { cp = b & 0x1F; n = 2; }
    for (int k = 1; k < n && i + k < text.size(); ++k)
      cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += n;
    // Lower-case letters report the key code of their capital: "a" (97) gives key 65 and character
    // 97. Other characters use their code point for both.
    const int vk = cp >= 'a' && cp <= 'z' ? static_cast<int>(cp - 32) : static_cast<int>(cp);
    PressKey(vk, static_cast<int>(cp));
  }
}

// The position is stored even when the event is dropped, because PressButton() reports the last
// position.
void FakePlatform::MoveMouse(double x, double y) {
  pointerX_ = x;
  pointerY_ = y;
  FakeForm* f = ActiveForm();
  if (!f || !f->InputEnabled()) return;
  Guard("MouseMove", [&] { f->events.MouseMove(0, 0, x, y); });
}

void FakePlatform::PressButton(int button) {
  FakeForm* f = ActiveForm();
  if (!f || !f->InputEnabled()) {
    Log("button dropped");
    return;
  }
  Guard("MouseDown", [&] { f->events.MouseDown(button, 0, pointerX_, pointerY_); });
}

// A window that is not open is an error in the test and throws; one that is open but inactive, or
// a control that is disabled or hidden, is logged as a dropped click.
void FakePlatform::Click(std::string_view formName, std::string_view controlName) {
  FakeForm* f = FindForm(formName);
  if (!f) throw std::logic_error("no open window " + std::string(formName) + " to click in");
  if (f != ActiveForm() || !f->InputEnabled()) {
    Log("click dropped");
    return;
  }
  FakeControl& c = f->Ctl(controlName);
  if (!c.Enabled() || !c.Visible()) {
    Log("click dropped");
    return;
  }
  if (c.Design().tabIndex >= 0) f->focused = &c;
  // Toggled before the event, so the Click handler reads the new state.
  if (c.Kind() == ControlKind::CheckBox3D) c.SetChecked(!c.Checked());
  Guard("Click", [&] { f->events.Click(c); });
}

void FakePlatform::DoubleClick(std::string_view formName, std::string_view controlName) {
  FakeForm* f = FindForm(formName);
  if (!f || f != ActiveForm() || !f->InputEnabled()) return;
  FakeControl& c = f->Ctl(controlName);
  Guard("DblClick", [&] { f->events.DblClick(c); });
}

void FakePlatform::DragSlider(std::string_view formName, std::string_view controlName, int value) {
  FakeForm* f = FindForm(formName);
  if (!f || f != ActiveForm() || !f->InputEnabled()) return;
  FakeControl& c = f->Ctl(controlName);
  // Dragging to the present value raises neither event. The value is then written directly,
  // because SetValue() would raise Change ahead of Scroll.
  if (!c.Enabled() || c.Value() == value) return;
  // While the thumb is dragged the value follows it and Scroll is raised; letting go
  // raises Change.
  c.value_ = value;
  Guard("Scroll", [&] { f->events.Scroll(c); });
  Guard("Change", [&] { f->events.Change(c); });
}

// Takes the first item with exactly this text. Text not in the list is ignored, and choosing the
// selected item again raises no Change.
void FakePlatform::ChooseItem(std::string_view formName, std::string_view controlName,
                              std::string_view item) {
  FakeForm* f = FindForm(formName);
  if (!f || f != ActiveForm() || !f->InputEnabled()) return;
  FakeControl& c = f->Ctl(controlName);
  if (!c.Enabled()) return;
  const auto it = std::find(c.items.begin(), c.items.end(), item);
  if (it != c.items.end()) c.SetListIndex(static_cast<int>(it - c.items.begin()));
}

// A line that matches several prefixes is returned once.
std::vector<std::string> FakePlatform::Calls(std::initializer_list<std::string_view> prefixes) const {
  std::vector<std::string> out;
  for (const auto& line : log)
    for (auto p : prefixes)
      if (std::string_view(line).starts_with(p)) {
        out.push_back(line);
        break;
      }
  return out;
}

FakeForm* FakePlatform::FindForm(std::string_view name) const {
  for (auto it = forms_.rbegin(); it != forms_.rend(); ++it)
    if ((*it)->Name() == name && (*it)->IsOpen()) return *it;
  return nullptr;
}

FakeForm& FakePlatform::Open(std::string_view name) const {
  if (FakeForm* f = FindForm(name)) return *f;
  throw std::logic_error("no open window " + std::string(name));
}

// ProgramEnded and TimeLimitReached do not derive from std::exception, which is why they pass.
// What a handler changed before failing stays changed.
void FakePlatform::Guard(const char* what, const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    Log(std::string("error in ") + what + ": " + e.what());
  }
}

void FakePlatform::RegisterForm(FakeForm* form) { forms_.push_back(form); }

// Clears each place where the platform holds this form, since a leftover pointer would be followed
// by ActiveForm() or Dispatch().
void FakePlatform::UnregisterForm(FakeForm* form) {
  forms_.erase(std::remove(forms_.begin(), forms_.end(), form), forms_.end());
  modal_.erase(std::remove(modal_.begin(), modal_.end(), form), modal_.end());
  if (lastShown_ == form) lastShown_ = nullptr;
  if (sysModal == form) sysModal = nullptr;
}

// Due at once but behind actions already queued for this millisecond. A dispatch in progress picks
// it up before returning.
void FakePlatform::Post(std::function<void()> action) { At(now_, std::move(action)); }

// Logged before construction, so this line comes ahead of the ".on" lines of timers. The form and
// its controls refer to the design without copying it, so it must outlive them.
std::unique_ptr<Form> FakePlatform::CreateForm(const FormSpec& design, FormEvents& events) {
  Log("CreateForm(" + design.name + ")");
  return std::make_unique<FakeForm>(*this, design, events);
}

// The first dispatch runs what is due at the current time without moving the clock. The loop ends
// with the last open window, even if scripted actions remain.
int FakePlatform::Run() {
  auto anyOpen = [this] {
    return std::any_of(forms_.begin(), forms_.end(), [](FakeForm* f) { return f->IsOpen(); });
  };
  Dispatch();
  while (anyOpen()) Yield();
  return 0;
}

void FakePlatform::Yield() {
  ++yields;
  ++now_;
  // The millisecond equal to limitMs is still dispatched; the one after it throws.
  if (now_ > limitMs) throw TimeLimitReached{now_};
  Dispatch();
}

// Searches afresh after each item, because a handler may add actions, close forms or enter a
// nested ShowModal() that calls this again.
void FakePlatform::Dispatch() {
  for (;;) {
    // The earliest due item: scripted actions before timers at the same time.
    auto next = std::min_element(script_.begin(), script_.end(), [](auto& a, auto& b) {
      return a.at != b.at ? a.at < b.at : a.order < b.order;
    });
    FakeControl* timer = nullptr;
    FakeForm* timerForm = nullptr;
    for (FakeForm* f : forms_) {
      if (!f->IsOpen()) continue;
      for (auto& c : f->controls_)
        if (c->Kind() == ControlKind::Timer && c->due >= 0 && c->due <= now_ && !c->ticking &&
            (!timer || c->due < timer->due)) {
          timer = c.get();
          timerForm = f;
        }
    }
    const bool scriptDue = next != script_.end() && next->at <= now_;
    // With an action at 100, a timer due at 100 waits for it, while one due at 99 goes first.
    if (scriptDue && (!timer || next->at <= timer->due)) {
      // Taken out of the queue before it runs: the action may add to script_, which invalidates
      // the iterator, and a nested dispatch must not run it twice.
      auto action = std::move(next->action);
      script_.erase(next);
      action();
      continue;
    }
    if (!timer) return;
    // Set before the handler so that a SetEnabled() or SetInterval() inside it has the last word.
    // Missed ticks do not pile up: due at 100, interval 50, run at 130, the next is at 180.
    timer->due = timer->Interval() > 0 ? now_ + timer->Interval() : -1;
    // Keeps a timer from re-entering its own handler while that handler runs a modal loop; other
    // timers go on ticking.
    timer->ticking = true;
    struct Untick {
      FakeControl* t;
      FakeForm* f;
      ~Untick() {
        if (!f->destroyed) t->ticking = false;
      }
    } untick{timer, timerForm};
    Guard("Timer", [&] { timerForm->events.Timer(*timer); });
  }
}

void FakePlatform::EndProgram() {
  Log("EndProgram");
  throw ProgramEnded{now_};
}

// A counter rather than a flag: two hides from 0 give -2 and take two shows to undo.
std::int16_t FakePlatform::ShowCursor(bool show) {
  cursorCount = static_cast<std::int16_t>(cursorCount + (show ? 1 : -1));
  Log("ShowCursor(" + std::to_string(show) + ")=" + std::to_string(cursorCount));
  return cursorCount;
}

void FakePlatform::SetBusyPointer(bool on) {
  busy = on;
  Log(std::string("Busy(") + (on ? "1" : "0") + ")");
}

Size FakePlatform::ScreenSize(Unit unit) const {
  return {Convert(screen.width, Unit::Pixels, unit), Convert(screen.height, Unit::Pixels, unit)};
}

void FakePlatform::SetWindowPosTopmost(Form& form) { Log("SetWindowPos(" + form.Name() + ",TOPMOST)"); }

void FakePlatform::SetSysModalWindow(Form& form) {
  Log("SetSysModalWindow(" + form.Name() + ")");
  sysModal = &form;
}

// Logged before the hook answers, so anything the hook does comes later in the log. Without a hook
// the answer is 1.
int FakePlatform::MessageBox(std::string_view text, int style, std::string_view title) {
  Log("MessageBox(" + std::to_string(style) + "," + std::string(title) + "," + std::string(text) + ")");
  return onMessageBox ? onMessageBox(text, style, title) : 1;
}

// The log shows the colour passed in, before the hook can change it. Without a hook the result is
// false and both arguments keep their values.
bool FakePlatform::ChooseColor(Form& owner, Colour& colour, std::array<Colour, 16>& custom) {
  Log("ChooseColor(" + owner.Name() + "," + Hex(colour) + ")");
  return onChooseColor ? onChooseColor(colour, custom) : false;
}

// PressKey() logs this path on F1; an empty path turns that off.
void FakePlatform::SetHelpFile(std::string_view path) {
  helpFile = std::string(path);
  Log("SetHelpFile(" + helpFile + ")");
}

void FakePlatform::WinHelp(Form& owner, std::string_view path, int command, int data) {
  Log("WinHelp(" + owner.Name() + "," + std::string(path) + "," + std::to_string(command) + "," +
      std::to_string(data) + ")");
}

// True for unreadable files as well, but not for folders.
bool FakePlatform::FileExists(const std::string& path) const { return files.count(path) > 0; }

// Missing and unreadable files look the same to the caller, while an empty file gives an empty
// string.
std::optional<std::string> FakePlatform::Read(const std::string& path) const {
  const auto it = files.find(path);
  if (it == files.end() || unreadable.count(path)) return std::nullopt;
  return it->second;
}

// failWrites takes precedence over the other reasons, and a failure leaves the old contents in
// place. Being listed as unreadable does not prevent a write.
bool FakePlatform::Replace(const std::string& path, const std::string& bytes) {
  if (failWrites || !folders.count(FolderOf(path)) || folders.count(path)) {
    replaceError_ = failWrites ? writeError
                    : folders.count(path) ? "Is a directory"
                                          : "No such file or directory";
    return false;
  }
  replaceError_.clear();
  files[path] = bytes;
  ++replacements;
  return true;
}

mci::Error FakePlatform::SendString(std::string_view command, char* reply, std::size_t replyLength) {
  mciCommands.emplace_back(command);
  std::string answer;
  const mci::Error e = onMci ? onMci(command, answer) : mci::kOk;
  if (reply && replyLength > 0) {
    // Leaves room for the terminator: "stopped" in a buffer of 5 arrives as "stop". The error code
    // does not reflect the cut.
    const std::size_t n = std::min(answer.size(), replyLength - 1);
    std::memcpy(reply, answer.data(), n);
    reply[n] = '\0';
  }
  Log("mci(" + std::string(command) + ")=" + std::to_string(e));
  return e;
}

bool FakePlatform::PlaySound(const char* fileName, unsigned flags) {
  Log(std::string("sndPlaySound(") + (fileName ? fileName : "null") + "," + std::to_string(flags) + ")");
  return true;
}

double FakePlatform::TimeOfDay() const {
  // Wraps at midnight: a start of 86390 s plus 20000 ms gives 10.0.
  return std::fmod(timeOfDayAtStart + static_cast<double>(now_) / 1000.0, 86400.0);
}

double FakePlatform::Random() {
  if (randoms.empty()) return 0.0;
  const double r = randoms.front();
  randoms.pop_front();
  return r;
}

}  // namespace vantera::fake
