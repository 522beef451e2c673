/*
 * Runs one text command, such as "play tune repeat", on a device held in `open_` and writes the
 * answer into the caller's buffer. SendString splits off the verb; an open goes through ParseOpen,
 * which separates name, type and alias, and then Open, which has `maker_` build a CD or sequencer
 * device and stores it. Later commands find that device by their first word. Aliases are
 * lower-cased both when stored and when looked up, so their case does not matter.
 */
#include "platform/media/mci_interpreter.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace vantera::media {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Lower(std::string_view s) {
  std::string out(s);
  // tolower is undefined for negative values, which bytes above 127 become where char is signed;
  // hence the cast.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The words are views into the text behind `s` and are valid only as long as it is. Runs of blanks
// give no empty words.
std::vector<std::string_view> Words(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && IsBlank(s[i])) ++i;
    const std::size_t start = i;
    while (i < s.size() && !IsBlank(s[i])) ++i;
    if (i > start) words.push_back(s.substr(start, i - start));
  }
  return words;
}

// Takes a trailing " <keyword> <word>" off `s`; returns the word, or nothing.
bool TakeClause(std::string_view& s, std::string_view& keyword, std::string_view& value) {
  // Scans backwards: "my tune.mid alias t" gives value "t" and keyword "alias", and leaves "my
  // tune.mid " in `s`.
  std::size_t end = s.size();
  while (end > 0 && IsBlank(s[end - 1])) --end;
  std::size_t valueStart = end;
  while (valueStart > 0 && !IsBlank(s[valueStart - 1])) --valueStart;
  if (valueStart == end) return false;
  std::size_t keyEnd = valueStart;
  while (keyEnd > 0 && IsBlank(s[keyEnd - 1])) --keyEnd;
  if (keyEnd == valueStart) return false;  // the value is the first word
  std::size_t keyStart = keyEnd;
  while (keyStart > 0 && !IsBlank(s[keyStart - 1])) --keyStart;
  // The keyword must follow a blank: the name before it stays non-empty.
  if (keyStart == 0) return false;
  const std::string key = Lower(s.substr(keyStart, keyEnd - keyStart));
  if (key != "type" && key != "alias") return false;
  // `key` dies on return, so the view is set to a literal instead.
  keyword = key == "type" ? "type" : "alias";
  value = s.substr(valueStart, end - valueStart);
  s = s.substr(0, keyStart);
  return true;
}

bool EndsWith(const std::string& s, std::string_view tail) {
  // The size test comes first, as the subtraction would wrap around for a name shorter than the
  // tail.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool IsMidiName(const std::string& name) {
  const std::string lower = Lower(name);
  for (const char* ext : {".mid", ".midi", ".rmi", ".smf"})
    if (EndsWith(lower, ext)) return true;
  return false;
}

// Cuts the text to fit and always terminates it: "playing" in a 5-byte buffer becomes "play".
void Answer(char* reply, std::size_t length, std::string_view text) {
  if (!reply || length == 0) return;
  const std::size_t n = std::min(text.size(), length - 1);
  std::memcpy(reply, text.data(), n);
  reply[n] = '\0';
}

}  // namespace

bool ParseOpen(std::string_view rest, OpenRequest& request) {
  // Cleared first, because a filled slot counts as a repeated clause below.
  request = {};
  rest = Trim(rest);
  std::string_view clauses;
  if (!rest.empty() && rest.front() == '"') {
    const std::size_t close = rest.find('"', 1);
    if (close == std::string_view::npos) return false;
    request.name = std::string(rest.substr(1, close - 1));
    clauses = rest.substr(close + 1);
    if (!clauses.empty() && !IsBlank(clauses.front())) return false;
    // Quoted: every word after the name must be a clause.
    const auto words = Words(clauses);
    if (words.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < words.size(); i += 2) {
      const std::string key = Lower(words[i]);
      std::string& slot = key == "type" ? request.type : request.alias;
      // An unknown keyword also gets the alias slot above, but is refused here before anything is
      // written.
      if ((key != "type" && key != "alias") || !slot.empty()) return false;
      slot = std::string(words[i + 1]);
    }
  } else {
    // Unquoted: the trailing clauses come off, the rest is the name, blanks and all.
    std::string_view keyword, value;
    // Clauses come off last to first, in either order, until the final two words are no clause.
    while (TakeClause(rest, keyword, value)) {
      std::string& slot = keyword == "type" ? request.type : request.alias;
      if (!slot.empty()) return false;
      slot = std::string(value);
    }
    request.name = std::string(Trim(rest));
  }
  request.type = Lower(request.type);
  return !request.name.empty();
}

mci::Error CommandInterpreter::SendString(std::string_view command, char* reply, std::size_t replyLength) {
  command = Trim(command);
  const std::size_t verbEnd = std::find_if(command.begin(), command.end(), IsBlank) - command.begin();
  const std::string verb = Lower(command.substr(0, verbEnd));
  const std::string_view rest = command.substr(verbEnd);

  if (verb == "open") {
    const mci::Error e = Open(rest);
    // A failed command leaves the reply buffer untouched.
    if (e == mci::kOk) Answer(reply, replyLength, "");
    return e;
  }
  if (verb != "play" && verb != "stop" && verb != "close" && verb != "status") return mci::kUnknownCommand;

  const auto words = Words(rest);
  if (words.empty()) return mci::kBadSyntax;
  // A device whose alias is "all" takes precedence: then only that one is closed. With nothing
  // open this still succeeds.
  if (verb == "close" && Lower(words[0]) == "all" && words.size() == 1 && !Find("all")) {
    open_.clear();
    Answer(reply, replyLength, "");
    return mci::kOk;
  }
  Device* device = Find(words[0]);
  if (!device) return mci::kUnknownAlias;

  mci::Error e = mci::kOk;
  if (verb == "play") {
    const bool repeat = words.size() == 2 && Lower(words[1]) == "repeat";
    if (words.size() > 2 || (words.size() == 2 && !repeat)) return mci::kBadSyntax;
    e = device->Play(repeat);
  } else if (verb == "stop") {
    if (words.size() != 1) return mci::kBadSyntax;
    e = device->Stop();
  } else if (verb == "close") {
    if (words.size() != 1) return mci::kBadSyntax;
    // Erasing destroys the device, so `device` dangles from here on.
    open_.erase(Lower(words[0]));
  } else {  // status
    if (words.size() != 2 || Lower(words[1]) != "mode") return mci::kBadSyntax;
    Answer(reply, replyLength, device->Mode());
    // Returns here because the shared ending would overwrite the mode with an empty answer.
    return mci::kOk;
  }
  if (e == mci::kOk) Answer(reply, replyLength, "");
  return e;
}

bool CommandInterpreter::IsOpen(std::string_view alias) const { return open_.count(Lower(alias)) != 0; }

Device* CommandInterpreter::Find(std::string_view alias) {
  const auto it = open_.find(Lower(alias));
  return it == open_.end() ? nullptr : it->second.get();
}

mci::Error CommandInterpreter::Open(std::string_view rest) {
  OpenRequest request;
  if (!ParseOpen(rest, request)) return mci::kBadSyntax;
  const std::string alias = Lower(request.alias.empty() ? request.name : request.alias);
  // Checked before a device is made, so a duplicate open has no effect on the drive or file.
  if (open_.count(alias)) return mci::kAliasInUse;

  // A given type outranks the name: "cdaudio type sequencer" means a file called cdaudio.
  const bool isCd = request.type == "cdaudio" || (request.type.empty() && Lower(request.name) == "cdaudio");
  std::unique_ptr<Device> device;
  if (isCd) {
    const mci::Error e = maker_.OpenCdAudio(device);
    if (e != mci::kOk) return e;
  } else {
    const bool sequencer = request.type == "sequencer" || (request.type.empty() && IsMidiName(request.name));
    if (!request.type.empty() && request.type != "sequencer") return mci::kNoDevice;
    // Only a regular file opens; a folder of that name is as good as missing.
    struct stat st {};
    // Tested before the kind of file, so a missing "a.wav" is not found, while an existing one
    // cannot be played.
    if (::stat(request.name.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return mci::kFileNotFound;
    if (!S_ISREG(st.st_mode) || !sequencer) return mci::kCannotPlay;
    const mci::Error e = maker_.OpenSequencer(request.name, device);
    if (e != mci::kOk) return e;
  }
  // Keeps null out of `open_`, so that null from Find means only an unknown alias.
  if (!device) return mci::kNoDevice;
  open_.emplace(alias, std::move(device));
  return mci::kOk;
}

}  // namespace vantera::media
