#include "helpfile/legacy_help.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "helpfile/legacy_help_bytes.h"

namespace vantera::helpfile {

using detail::Cursor;
using Bytes = std::span<const std::uint8_t>;

namespace {

constexpr std::size_t kLinkHeaderSize = 21;  // a topic record's own header
constexpr std::size_t kBlockHeaderSize = 12;
constexpr std::uint32_t kNowhere = 0xFFFFFFFF;
constexpr std::size_t kMaxTextBytes = 64u << 20;
constexpr std::size_t kMaxPicturePixels = 8u << 20;  // all pictures together
constexpr std::uint32_t kMaxPictureSide = 8192;
constexpr std::size_t kMaxPieces = 1u << 19;  // runs and paragraphs together
constexpr std::uint32_t kMaxPhrases = 1u << 16;
constexpr std::size_t kMaxTopics = 1u << 16;

// Record types of the topic file.
constexpr std::uint8_t kTopicHeader = 2;
constexpr std::uint8_t kOldText = 1;
constexpr std::uint8_t kText = 0x20;
constexpr std::uint8_t kTable = 0x23;

// The value each character adds to a context name's hash: letters 17 to 42 without regard
// to case, digits 1 to 9 and 0 as 10, and the other values of the byte around them.
std::int32_t HashValue(std::uint8_t c) {
  int v = c >= 0x80 ? c - 0x30 : c >= 0x5B ? c - 0x50 : c > 0x30 ? c - 0x30 : c + 0xD0;
  switch (c) {
    case 0:
      v = 0;
      break;
    case '!':
    case 0xB4:
      v = 0x0B;
      break;
    case '.':
      v = 0x0C;
      break;
    case '_':
      v = 0x0D;
      break;
    case '0':
      v = 0x0A;
      break;
  }
  return static_cast<std::int8_t>(static_cast<std::uint8_t>(v));
}

// The 16 colours of a device bitmap without a palette.
constexpr std::uint32_t kDeviceColours[16] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

struct Font {
  bool bold = false, italic = false, underline = false;
  int halfPoints = 0;
};

// The look the next text gets.
struct Look {
  Font font;
  LinkKind link = LinkKind::None;
  std::uint32_t target = 0;
  int targetTopic = -1;
};

// One record of the topic file, as the walk meets it.
struct Record {
  std::uint8_t type = 0;
  Bytes data1, data2;         // data2 as stored (maybe phrase-packed)
  std::uint32_t data2Length;  // data2 unpacked
  std::uint32_t offset;       // its place as topic offsets count
  std::uint32_t position;     // its place as record positions count
};

class Reader {
 public:
  explicit Reader(Bytes bytes)
      : bytes_(bytes), textBudget_(std::min(kMaxTextBytes, bytes.size() * 32 + (64u << 10))) {}

  LegacyHelp Read() {
    files_ = detail::ReadInternalFiles(bytes_, out_.problems);
    if (files_.empty()) return std::move(out_);
    ReadSystem();
    ReadPhrases();
    ReadFonts();
    BuildTopicStream();
    IndexTopics();
    ReadContexts();
    ReadTitles();
    ReadTopics();
    ReadKeywords();
    ResolvePlaces();
    return std::move(out_);
  }

 private:
  void Problem(std::string text) {
    if (std::find(out_.problems.begin(), out_.problems.end(), text) == out_.problems.end())
      out_.problems.push_back(std::move(text));
  }

  std::optional<Bytes> File(const std::string& name) {
    auto it = files_.find(name);
    if (it == files_.end()) return std::nullopt;
    return it->second;
  }

  // --- The system record -----------------------------------------------------------------

  void ReadSystem() {
    auto system = File("|SYSTEM");
    if (!system) {
      Problem("The help file has no system record; its title is unknown.");
      return;
    }
    std::string title, copyright;
    int charsetPage = 0, languagePage = 0;
    Cursor c(*system);
    std::uint16_t magic = c.U16();
    minor_ = c.U16();
    c.U16();  // major
    c.U32();  // date
    std::uint16_t flags = c.U16();
    if (!c.ok() || magic != 0x036C) {
      Problem("The help file's system record cannot be read.");
      minor_ = 21;
      return;
    }
    if (OldVersion()) {
      blockSize_ = 2048;
      title = c.Stringz();
    } else {
      packed_ = flags == 4 || flags == 8;
      blockSize_ = flags == 8 ? 2048 : 4096;
      while (c.left() >= 4) {
        std::uint16_t type = c.U16();
        std::uint16_t size = c.U16();
        Bytes data = c.Take(size);
        if (!c.ok()) {
          Problem("The help file's system record is cut short.");
          break;
        }
        Cursor d(data);
        if (type == 1 || type == 2) {
          std::string text(data.begin(), std::find(data.begin(), data.end(), 0));
          (type == 1 ? title : copyright) = std::move(text);
        } else if (type == 3) {
          std::uint32_t offset = d.U32();
          if (d.ok()) contentsOffset_ = offset;
        } else if (type == 9 && size >= 10) {  // the language: its ID after four words
          d.Skip(8);
          languagePage = detail::CodePageOfLanguage(d.U16());
        } else if (type == 11 && size >= 1) {  // the character set
          charsetPage = detail::CodePageOfCharset(d.U8());
        }
      }
    }
    // The character set says it first, then the language; a file that says neither (or
    // says Western) is Western.
    int page = charsetPage ? charsetPage : languagePage ? languagePage : 1252;
    text_ = std::make_unique<detail::CodePageText>(page);
    if (text_->codePage() != page)
      Problem("The help file's code page (" + std::to_string(page) +
              ") cannot be converted here; its text shows as Western.");
    out_.codePage = text_->codePage();
    out_.version = OldVersion() ? "3.0" : minor_ >= 27 ? "4.0" : "3.1";
    out_.title = Text(title);
    out_.copyright = Text(copyright);
    // A record position counts this many bytes a block, its header included, whatever the
    // block holds: 2 KB in version 3.0 files, 16 KB (packed or not) in later ones.
    blockSpan_ = OldVersion() ? 2048 : 0x4000;
  }

  bool OldVersion() const { return minor_ <= 16; }

  std::string Text(std::string_view bytes) const { return (*text_)(bytes); }

  // --- Phrases ---------------------------------------------------------------------------

  void ReadPhrases() {
    if (auto table = File("|Phrases")) {
      ReadPhraseTable(*table);
    } else if (auto index = File("|PhrIndex")) {
      if (auto image = File("|PhrImage"))
        ReadPhraseIndex(*index, *image);
      else
        Problem("The help file's phrase image is missing; some text cannot be shown.");
    }
  }

  void ReadPhraseTable(Bytes table) {
    Cursor c(table);
    std::size_t count = c.U16();
    c.U16();  // 0x0100
    std::uint32_t unpackedSize = OldVersion() ? 0 : c.U32();
    std::vector<std::size_t> offsets;
    for (std::size_t n = 0; n <= count && c.ok(); ++n) offsets.push_back(c.U16());
    if (!c.ok() || offsets.empty()) {
      Problem("The help file's phrase table cannot be read; some text cannot be shown.");
      return;
    }
    Bytes rest = c.Take(c.left());
    std::vector<std::uint8_t> unpacked;
    if (OldVersion()) {
      unpacked.assign(rest.begin(), rest.end());
    } else {
      bool damaged = false;
      std::size_t limit = std::min<std::size_t>(unpackedSize, rest.size() * 9 + 16);
      unpacked = detail::Lz77Expand(rest, limit, &damaged);
      if (damaged || unpacked.size() < unpackedSize)
        Problem("The help file's phrase table is damaged; some text may be wrong.");
    }
    // The offsets count from the offsets' own start.
    std::size_t base = 2 * offsets.size();
    for (auto& offset : offsets) offset = std::clamp(offset, base, base + unpacked.size()) - base;
    KeepPhrases(std::move(unpacked), offsets);
  }

  // Phrases are stretches of one buffer: phrases that overlap cost nothing more.
  void KeepPhrases(std::vector<std::uint8_t> chars, const std::vector<std::size_t>& offsets) {
    phraseChars_.assign(chars.begin(), chars.end());
    for (std::size_t n = 0; n + 1 < offsets.size(); ++n) {
      std::size_t from = std::min(offsets[n], phraseChars_.size());
      std::size_t to = std::clamp(offsets[n + 1], from, phraseChars_.size());
      phrases_.emplace_back(from, to - from);
    }
    hasPhrases_ = true;
  }

  void ReadPhraseIndex(Bytes index, Bytes image) {
    Cursor c(index);
    c.U32();  // 1
    std::uint32_t count = c.U32();
    c.U32();  // packed size
    std::uint32_t imageSize = c.U32();
    std::uint32_t imagePacked = c.U32();
    c.U32();  // 0
    int bitCount = c.U16() & 0x0F;
    c.U16();
    if (!c.ok()) {
      Problem("The help file's phrase index cannot be read; some text cannot be shown.");
      return;
    }
    Bytes bits = c.Take(c.left());
    std::size_t bit = 0;
    bool ran_out = false;
    auto next = [&] {
      if (bit >= bits.size() * 8) {
        ran_out = true;
        return false;
      }
      bool set = bits[bit / 8] >> (bit % 8) & 1;
      ++bit;
      return set;
    };
    // Each phrase's length less one: a one bit for every 2^bitCount, a zero, then the rest
    // in bitCount bits (at most five), lowest first. With no such bits (bitCount 0) the
    // length is the count of ones alone: that is what sums up to the image's size.
    std::vector<std::size_t> offsets{0};
    for (std::uint32_t n = 0; n < std::min(count, kMaxPhrases) && !ran_out; ++n) {
      std::size_t length = 1;
      while (next()) length += std::size_t{1} << bitCount;
      for (int b = 0; b < std::min(bitCount, 5); ++b)
        if (next()) length += std::size_t{1} << b;
      if (!ran_out) offsets.push_back(offsets.back() + length);
    }
    if (ran_out) Problem("The help file's phrase index is cut short; some text cannot be shown.");
    std::vector<std::uint8_t> unpacked;
    if (imagePacked != imageSize) {
      bool damaged = false;
      unpacked = detail::Lz77Expand(image, std::min<std::size_t>(imageSize, image.size() * 9 + 16),
                                    &damaged);
      if (damaged) Problem("The help file's phrase image is damaged; some text may be wrong.");
    } else {
      unpacked.assign(image.begin(), image.end());
    }
    KeepPhrases(std::move(unpacked), offsets);
    newPhrases_ = true;
  }

  void AppendPhrase(std::string& out, std::size_t number, std::size_t limit) {
    if (number >= phrases_.size()) {
      Problem("Some text names a phrase the help file does not have.");
      return;
    }
    auto [from, length] = phrases_[number];
    out.append(phraseChars_, from, std::min(length, limit - out.size()));
  }

  // A record's second part, its phrases put back, capped at its own length and what is left
  // of the text budget.
  std::string Unpack(const Record& record) {
    std::size_t limit = std::min<std::size_t>(record.data2Length, textBudget_);
    if (limit < record.data2Length)
      Problem("The help file holds more text than can be shown; the rest is left out.");
    Bytes in = record.data2;
    std::string out;
    if (record.data2Length <= in.size()) {
      out.assign(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(limit));
    } else if (!hasPhrases_) {
      // Compilers leave out text that is only NULs; anything else needs phrases.
      if (!in.empty()) Problem("Some text is packed with phrases the help file does not have.");
      out.assign(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(std::min(limit, in.size())));
    } else if (newPhrases_) {
      for (std::size_t i = 0; i < in.size() && out.size() < limit;) {
        unsigned c = in[i++];
        if ((c & 1) == 0) {
          AppendPhrase(out, c / 2, limit);
        } else if ((c & 3) == 1) {
          if (i >= in.size()) break;
          AppendPhrase(out, 128 + (c / 4) * 256 + in[i++], limit);
        } else if ((c & 7) == 3) {
          std::size_t n = std::min<std::size_t>({c / 8 + 1, in.size() - i, limit - out.size()});
          out.append(reinterpret_cast<const char*>(in.data() + i), n);
          i += c / 8 + 1;
        } else {
          std::size_t n = std::min<std::size_t>(c / 16 + 1, limit - out.size());
          out.append(n, (c & 0x0F) == 7 ? ' ' : '\0');
        }
      }
    } else {
      for (std::size_t i = 0; i < in.size() && out.size() < limit;) {
        unsigned c = in[i++];
        if (c == 0 || c > 15) {
          out += static_cast<char>(c);
          continue;
        }
        if (i >= in.size()) break;
        unsigned number = 256 * (c - 1) + in[i++];
        AppendPhrase(out, number / 2, limit);
        if ((number & 1) && out.size() < limit) out += ' ';
      }
    }
    textBudget_ -= out.size();
    return out;
  }

  // --- Fonts -----------------------------------------------------------------------------

  void ReadFonts() {
    auto file = File("|FONT");
    if (!file) return;
    Cursor c(*file);
    c.U16();  // face names
    std::size_t count = c.U16();
    std::size_t facesAt = c.U16();
    std::size_t descriptorsAt = c.U16();
    if (!c.ok()) {
      Problem("The help file's font table cannot be read; text shows in one font.");
      return;
    }
    Cursor d(*file, descriptorsAt);
    if (facesAt >= 12) {
      // The newer table: descriptors laid out like the system's logical fonts, in one
      // form for help files and another for the multimedia viewer (which also has
      // character maps, and so a header of 16 bytes).
      const bool viewer = facesAt >= 16;
      for (std::size_t n = 0; n < count; ++n) {
        Bytes font = d.Take(42);
        if (!d.ok()) {
          Problem("The help file's font table is cut short; some text shows in one font.");
          break;
        }
        Cursor f(font, viewer ? 12 : 14);
        std::int32_t height = f.S32();
        f.Skip(12);  // width, escapement, orientation
        std::int16_t weight = f.S16();
        f.Skip(2);
        std::uint8_t italic = f.U8(), underline = f.U8();
        f.U8();  // struck out
        std::uint8_t doubleUnderline = f.U8();
        const std::int64_t twice = 2 * static_cast<std::int64_t>(height);
        const int halfPoints = static_cast<int>(std::clamp<std::int64_t>(twice < 0 ? -twice : twice, 0, 255));
        fonts_.push_back({weight > 500, italic != 0, underline != 0 || doubleUnderline != 0, halfPoints});
      }
      return;
    }
    for (std::size_t n = 0; n < count; ++n) {
      std::uint8_t attributes = d.U8();
      std::uint8_t halfPoints = d.U8();
      d.Skip(9);  // family, face name, colours
      if (!d.ok()) {
        Problem("The help file's font table is cut short; some text shows in one font.");
        break;
      }
      fonts_.push_back(
          {(attributes & 1) != 0, (attributes & 2) != 0, (attributes & 0x14) != 0, halfPoints});
    }
  }

  // --- The topic file --------------------------------------------------------------------

  void BuildTopicStream() {
    auto file = File("|TOPIC");
    if (!file) {
      Problem("The help file has no topics.");
      return;
    }
    bool damaged = false;
    for (std::size_t start = 0; start < file->size(); start += blockSize_) {
      Bytes block = file->subspan(start, std::min(blockSize_, file->size() - start));
      blockStart_.push_back(stream_.size());
      if (block.size() <= kBlockHeaderSize) {
        firstLinks_.push_back(kNowhere);
        blockLength_.push_back(0);
        continue;
      }
      firstLinks_.push_back(Cursor(block, 4).U32());
      Bytes data = block.subspan(kBlockHeaderSize);
      if (packed_) {
        auto unpacked = detail::Lz77Expand(data, blockSpan_ - kBlockHeaderSize, &damaged);
        stream_.insert(stream_.end(), unpacked.begin(), unpacked.end());
        blockLength_.push_back(unpacked.size());
      } else {
        std::size_t size = std::min(data.size(), blockSpan_ - kBlockHeaderSize);
        stream_.insert(stream_.end(), data.begin(),
                       data.begin() + static_cast<std::ptrdiff_t>(size));
        blockLength_.push_back(size);
      }
    }
    if (damaged) Problem("Some of the help file's text is damaged and left out.");
  }

  // Where a record position points in the unpacked stream; nothing when it points nowhere.
  // A position is the block's number times the span plus the place in the block, counted
  // from the block's start, header included; a record that does not fit runs on into the
  // next block's bytes, which follow in the stream.
  std::optional<std::size_t> Locate(std::uint32_t position, std::size_t* block) const {
    std::size_t number = position / blockSpan_, within = position % blockSpan_;
    if (within < kBlockHeaderSize) return std::nullopt;
    within -= kBlockHeaderSize;
    if (number >= blockStart_.size() || within >= blockLength_[number]) return std::nullopt;
    if (block) *block = number;
    return blockStart_[number] + within;
  }

  // Calls `visit` for every record of the topic file in order. The record that ends the
  // chain is visited too, unless it is the empty topic header compilers close it with.
  // Where the chain breaks (a damaged record, a pointer to nowhere or backwards), the walk
  // goes on at the first record of the next block that its header names, so a damaged
  // file still shows what can be read.
  template <typename Visit>
  void WalkRecords(Visit visit, bool note) {
    std::uint32_t position = firstLinks_.empty() || !Locate(firstLinks_[0], nullptr)
                                 ? kBlockHeaderSize
                                 : firstLinks_[0];
    std::optional<std::size_t> previous;
    std::size_t currentBlock = 0;
    std::uint32_t characters = 0;
    std::size_t visits = 0;
    auto resume = [&](const char* problem) {
      if (note) Problem(problem);
      for (std::size_t b = currentBlock + 1; b < firstLinks_.size(); ++b) {
        auto at = Locate(firstLinks_[b], nullptr);
        if (at && (!previous || *at > *previous)) {
          position = firstLinks_[b];
          return true;
        }
      }
      return false;
    };
    while (visits++ < stream_.size()) {
      std::size_t block = 0;
      auto at = Locate(position, &block);
      if (!at || (previous && *at <= *previous)) {
        if (!stream_.empty() && resume("The help file's topics break off; some cannot be shown."))
          continue;
        return;
      }
      previous = at;
      if (block != currentBlock) {
        currentBlock = block;
        characters = 0;
      }
      Cursor c(stream_, *at);
      std::uint32_t size = c.U32();
      Record record;
      record.data2Length = c.U32();
      c.U32();  // previous record
      std::uint32_t next = c.U32();
      std::uint32_t length1 = c.U32();
      record.type = c.U8();
      if (!c.ok() || length1 < kLinkHeaderSize || size < length1 || size > stream_.size() - *at) {
        if (resume("Some records of the help file's topics are damaged and left out.")) continue;
        return;
      }
      record.data1 = Bytes(stream_).subspan(*at + kLinkHeaderSize, length1 - kLinkHeaderSize);
      record.data2 = Bytes(stream_).subspan(*at + length1, size - length1);
      bool last = next == kNowhere || next == 0;
      if (last && record.type == kTopicHeader && record.data2Length == 0) return;
      record.offset =
          static_cast<std::uint32_t>(block) * 0x8000 + std::min<std::uint32_t>(characters, 0x7FFF);
      record.position = position;
      visit(record);
      characters += Characters(record);
      if (last) return;
      position = OldVersion() ? position + next : next;
    }
  }

  // How far a record moves the count of topic offsets: its characters, as it says.
  static std::uint32_t Characters(const Record& record) {
    if (record.type != kText && record.type != kTable) return 0;
    Cursor d(record.data1);
    d.CompressedLong();
    return d.CompressedUShort();
  }

  // The place of every topic, before any text is read, so that a jump leads where it says.
  void IndexTopics() {
    bool capped = false;
    WalkRecords(
        [&](const Record& record) {
          if (capped) return;
          if (record.type == kTopicHeader && starts_.size() == kMaxTopics) {
            Problem("The help file has more topics than can be shown; the rest are left out.");
            capped = true;
            return;
          }
          endOffset_ = std::max(endOffset_, record.offset + Characters(record));
          if (record.type != kTopicHeader) return;
          positions_.emplace(record.position, static_cast<int>(starts_.size()));
          starts_.push_back(record.offset);
        },
        true);
    topicCount_ = static_cast<int>(starts_.size());
    // Offsets only grow along the file; a damaged one must not make the search wrong.
    for (std::size_t n = 1; n < starts_.size(); ++n)
      starts_[n] = std::max(starts_[n], starts_[n - 1]);
  }

  // The topic a topic offset falls in, or -1 (also past the last record read, so that a
  // jump into a part that could not be read leads nowhere rather than to the wrong topic).
  int TopicAt(std::uint32_t offset) const {
    auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
    if (offset == kNowhere || it == starts_.begin()) return -1;
    int topic = static_cast<int>(it - starts_.begin()) - 1;
    if (offset != starts_[static_cast<std::size_t>(topic)] && offset >= endOffset_) return -1;
    return topic;
  }

  // The topic of a version 3.0 topic number, through the topic map, or -1.
  int TopicOfNumber(std::uint32_t number) {
    if (!topicMap_) {
      topicMap_.emplace();
      if (auto map = File("|TOMAP"); map) {
        Cursor c(*map);
        while (c.left() >= 4) topicMap_->push_back(c.U32());
      }
    }
    if (number >= topicMap_->size()) return -1;
    auto it = positions_.find((*topicMap_)[number]);
    return it == positions_.end() ? -1 : it->second;
  }

  void ReadContexts() {
    auto file = File("|CONTEXT");
    if (!file || OldVersion()) return;
    bool whole = detail::ForEachLeafEntry(*file, [&](Cursor& entry) {
      std::uint32_t hash = entry.U32();
      std::uint32_t offset = entry.U32();
      if (!entry.ok()) return false;
      int topic = TopicAt(offset);
      if (topic >= 0) contexts_.emplace(hash, topic);
      return true;
    });
    if (!whole) Problem("Some of the help file's jump targets cannot be read.");
  }

  void ReadTitles() {
    auto file = File("|TTLBTREE");
    if (!file || OldVersion()) return;
    bool whole = detail::ForEachLeafEntry(*file, [&](Cursor& entry) {
      std::uint32_t offset = entry.U32();
      std::string title = entry.Stringz();
      if (!entry.ok()) return false;
      int topic = TopicAt(offset);
      if (topic >= 0) titles_.emplace(topic, Text(title));
      return true;
    });
    if (!whole) Problem("Some of the help file's topic titles cannot be read.");
  }

  void ReadTopics() {
    out_.topics.reserve(starts_.size());
    WalkRecords(
        [&](const Record& record) {
          if (record.type == kTopicHeader)
            StartTopic(record);
          else if (record.type == kText || record.type == kTable || record.type == kOldText)
            ReadText(record);
        },
        false);
  }

  void StartTopic(const Record& record) {
    if (out_.topics.size() >= starts_.size()) {
      topicsDone_ = true;
      return;
    }
    Topic topic;
    std::string names = Unpack(record);
    topic.title = Text(std::string_view(names).substr(0, names.find('\0')));
    int index = static_cast<int>(out_.topics.size());
    if (topic.title.empty())
      if (auto it = titles_.find(index); it != titles_.end()) topic.title = it->second;
    Cursor c(record.data1);
    c.U32();  // size
    browse_.push_back({c.U32(), c.U32()});
    if (!c.ok()) browse_.back() = {kNowhere, kNowhere};
    out_.topics.push_back(std::move(topic));
    look_ = Look{};
  }

  void ReadText(const Record& record) {
    if (Full() || topicsDone_) return;
    if (out_.topics.empty()) {
      Problem("Some text of the help file belongs to no topic and is left out.");
      return;
    }
    Topic& topic = out_.topics.back();
    std::string text = Unpack(record);
    std::size_t textAt = 0;
    Cursor d(record.data1);
    d.CompressedLong();                                 // size
    if (record.type != kOldText) d.CompressedUShort();  // characters
    if (record.type == kTable) {
      std::size_t columns = d.U8();
      std::uint8_t kind = d.U8();
      if (kind == 0 || kind == 2) d.U16();  // least width
      d.Skip(columns * 4);
    }
    const std::size_t first = topic.paragraphs.size();
    while (d.ok()) {
      int column = -1;
      if (record.type == kTable) {
        column = d.S16();
        if (column == -1) break;  // -1 ends the row
        d.U16();
        d.U8();
      }
      Paragraph format = ReadParagraphFormat(d);
      if (!d.ok()) break;
      format.column = std::max(column, -1);
      if (!ReadCharacters(d, text, textAt, format, topic) || record.type != kTable) break;
    }
    if (record.type == kTable && topic.paragraphs.size() > first)
      topic.paragraphs[first].rowStart = true;
    if (!d.ok()) Problem("Some paragraphs of the help file are damaged and left out.");
  }

  static Paragraph ReadParagraphFormat(Cursor& d) {
    Paragraph p;
    d.U8();
    d.U8();
    d.U16();  // id
    std::uint16_t bits = d.U16();
    // Half points, as the fonts of this form measure: 10 twips each.
    auto measure = [&](std::uint16_t bit) { return (bits & bit) ? d.CompressedShort() * 10 : 0; };
    if (bits & 0x0001) d.CompressedLong();
    p.spaceBefore = measure(0x0002);
    p.spaceAfter = measure(0x0004);
    measure(0x0008);  // line spacing
    p.leftIndent = measure(0x0010);
    p.rightIndent = measure(0x0020);
    p.firstIndent = measure(0x0040);
    if (bits & 0x0100) {  // borders
      d.U8();
      d.U16();
    }
    if (bits & 0x0200) {  // tab stops
      int stops = d.CompressedShort();
      for (int n = 0; n < stops && d.ok(); ++n)
        if (d.CompressedUShort() & 0x4000) d.CompressedUShort();
    }
    p.align = (bits & 0x0800) ? Align::Centre : (bits & 0x0400) ? Align::Right : Align::Left;
    return p;
  }

  // Runs and paragraphs are capped in all, so that a file of tiny pieces stays small.
  bool Full() {
    if (pieces_ < kMaxPieces) return false;
    Problem("The help file holds more text than can be shown; the rest is left out.");
    return true;
  }

  void Append(Paragraph& p, std::string utf8) {
    if (utf8.empty()) return;
    if (!p.runs.empty()) {
      Run& last = p.runs.back();
      if (last.picture < 0 && last.bold == look_.font.bold && last.italic == look_.font.italic &&
          last.underline == look_.font.underline && last.sizeHalfPoints == look_.font.halfPoints &&
          last.link == look_.link && last.target == look_.target &&
          last.targetTopic == look_.targetTopic) {
        last.text += utf8;
        return;
      }
    }
    if (Full()) return;
    ++pieces_;
    p.runs.push_back(NewRun());
    p.runs.back().text = std::move(utf8);
  }

  Run NewRun() const {
    Run run;
    run.bold = look_.font.bold;
    run.italic = look_.font.italic;
    run.underline = look_.font.underline;
    run.sizeHalfPoints = look_.font.halfPoints;
    run.link = look_.link;
    run.target = look_.target;
    run.targetTopic = look_.targetTopic;
    return run;
  }

  void Link(LinkKind kind, std::uint32_t hash, int topic) {
    look_.link = kind;
    look_.target = hash;
    look_.targetTopic = topic;
  }

  int TopicOfHash(std::uint32_t hash) const {
    auto it = contexts_.find(hash);
    return it == contexts_.end() ? -1 : it->second;
  }

  // Text strings of the second part, each followed by one formatting command of the first,
  // up to the command that ends them. False when the commands are damaged.
  bool ReadCharacters(Cursor& d, const std::string& text, std::size_t& textAt,
                      const Paragraph& format, Topic& topic) {
    Paragraph p = format;
    auto finish = [&] {
      if (!p.runs.empty() && !Full()) {
        ++pieces_;
        topic.paragraphs.push_back(std::move(p));
      }
      p = format;
    };
    while (true) {
      std::string_view rest = std::string_view(text).substr(std::min(textAt, text.size()));
      std::string_view piece = rest.substr(0, rest.find('\0'));
      Append(p, Text(piece));
      textAt += piece.size() + 1;
      std::uint8_t command = d.U8();
      if (!d.ok()) {
        finish();
        return false;
      }
      switch (command) {
        case 0xFF:
          finish();
          return true;
        case 0x20:
          d.U32();
          break;
        case 0x21:
          d.U16();
          break;
        case 0x80: {
          std::uint16_t font = d.U16();
          look_.font = font < fonts_.size() ? fonts_[font] : Font{};
          break;
        }
        case 0x81:
          Append(p, "\n");
          break;
        case 0x82:
          if (p.runs.empty()) p.runs.push_back(NewRun());  // an empty line keeps its place
          finish();
          break;
        case 0x83:
          Append(p, "\t");
          break;
        case 0x86:
        case 0x87:
        case 0x88:
          ReadPictureCommand(d, p);
          break;
        case 0x89:
          Link(LinkKind::None, 0, -1);
          break;
        case 0x8B:
          Append(p, "\u00A0");
          break;
        case 0x8C:
          break;
        case 0xC8:
        case 0xCC: {
          // The macro's text (with its NUL) after its length; the text shows plainly.
          d.Skip(d.U16());
          Link(LinkKind::None, 0, -1);
          break;
        }
        case 0xE0:
        case 0xE1: {
          std::uint32_t where = d.U32();
          int target = OldVersion() ? TopicOfNumber(where) : TopicAt(where);
          Link(command == 0xE0 ? LinkKind::Popup : LinkKind::Jump, 0, target);
          break;
        }
        case 0xE2:
        case 0xE3:
        case 0xE6:
        case 0xE7: {
          std::uint32_t hash = d.U32();
          bool popup = command == 0xE2 || command == 0xE6;
          Link(popup ? LinkKind::Popup : LinkKind::Jump, hash, TopicOfHash(hash));
          break;
        }
        case 0xEA:
        case 0xEB:
        case 0xEE:
        case 0xEF: {
          Cursor s(d.Take(d.U16()));
          std::uint8_t kind = s.U8();
          std::uint32_t hash = s.U32();
          if (s.ok() && (kind == 0 || kind == 1))
            Link(command <= 0xEB ? LinkKind::Popup : LinkKind::Jump, hash, TopicOfHash(hash));
          else
            Link(LinkKind::None, 0, -1);  // into another file: not followed
          break;
        }
        default:
          Problem("Some paragraphs of the help file use formatting not read; they end early.");
          finish();
          return false;
      }
    }
  }

  // --- Pictures --------------------------------------------------------------------------

  void ReadPictureCommand(Cursor& d, Paragraph& p) {
    std::uint8_t kind = d.U8();
    std::int32_t size = d.CompressedLong();
    if (kind == 0x22) d.CompressedUShort();  // hotspots
    if (size < 0) {
      d.Skip(SIZE_MAX);
      return;
    }
    Bytes body = d.Take(static_cast<std::size_t>(size));
    if (!d.ok() || (kind != 3 && kind != 0x22)) return;  // windows and buttons are not shown
    Cursor b(body);
    std::int16_t embedded = b.S16();
    int index = -1;
    if (embedded == 0) {
      std::uint16_t number = b.U16();
      if (b.ok()) index = PictureFile(number);
    } else if (embedded == 1 && b.ok()) {
      // The picture's bytes follow, after the flag or (as some files have it) one more word.
      bool here = body.size() >= 4 && (body[3] == 0x50 || body[3] == 0x70) && body[2] == 0x6C;
      index = ReadPictureSet(body.subspan(here || body.size() < 4 ? 2 : 4));
    }
    if (index < 0) return;
    if (Full()) return;
    ++pieces_;
    Run run = NewRun();
    run.picture = index;
    p.runs.push_back(std::move(run));
  }

  int PictureFile(std::uint16_t number) {
    if (auto it = pictureFiles_.find(number); it != pictureFiles_.end()) return it->second;
    int index = -1;
    auto file = File("|bm" + std::to_string(number));
    if (!file) file = File("bm" + std::to_string(number));
    if (file)
      index = ReadPictureSet(*file);
    else
      Problem("A picture the help file names is missing.");
    pictureFiles_.emplace(number, index);
    return index;
  }

  // The bitmap of a picture set (one picture at several resolutions) made for a screen of
  // 96 dots per inch, or the nearest to it; the next best when one cannot be read.
  int ReadPictureSet(Bytes set) {
    Cursor c(set);
    c.U16();  // magic
    std::size_t count = c.U16();
    std::optional<std::size_t> metafile;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> bitmaps;  // distance from 96 dpi, place
    for (std::size_t n = 0; n < count && c.ok(); ++n) {
      std::uint32_t at = c.U32();
      if (!c.ok()) break;
      Cursor head(set, at);
      std::uint8_t kind = head.U8();
      head.U8();  // packing
      std::uint32_t dpi = head.CompressedULong();
      if (!head.ok()) continue;
      if (kind == 8 && !metafile) metafile = at;
      if (kind == 5 || kind == 6) bitmaps.emplace_back(dpi > 96 ? dpi - 96 : 96 - dpi, at);
    }
    std::stable_sort(bitmaps.begin(), bitmaps.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto [distance, at] : bitmaps) {
      if (auto picture = ReadBitmap(set, at)) {
        out_.pictures.push_back(std::move(*picture));
        return static_cast<int>(out_.pictures.size()) - 1;
      }
    }
    if (metafile && bitmaps.empty()) {
      if (auto frame = MetafileFrame(set, *metafile)) {
        Problem("Pictures drawn as metafiles are shown as empty frames of their size.");
        out_.pictures.push_back(std::move(*frame));
        return static_cast<int>(out_.pictures.size()) - 1;
      }
    }
    Problem("Some pictures of the help file cannot be read.");
    return -1;
  }

  // A metafile picture keeps its place: an empty frame of its size, which its header
  // gives in hundredths of a millimetre (shown at 96 dots per inch).
  static std::optional<Picture> MetafileFrame(Bytes set, std::size_t at) {
    Cursor c(set, at);
    c.U8();  // kind
    c.U8();  // packing
    c.CompressedUShort();  // mapping mode
    std::uint32_t width = c.U16(), height = c.U16();
    if (!c.ok() || width == 0 || height == 0) return std::nullopt;
    auto pixels = [](std::uint32_t hundredths) {
      return static_cast<int>(std::clamp<std::uint32_t>(hundredths * 96 / 2540, 16, 640));
    };
    Picture frame;
    frame.width = pixels(width);
    frame.height = pixels(height);
    frame.frame = true;
    return frame;
  }

  std::optional<Picture> ReadBitmap(Bytes set, std::size_t at) {
    Cursor c(set, at);
    std::uint8_t kind = c.U8();
    std::uint8_t packing = c.U8();
    c.CompressedULong();  // dots per inch, across
    c.CompressedULong();  // and down
    std::uint32_t planes = c.CompressedUShort();
    std::uint32_t bitCount = c.CompressedUShort();
    std::uint32_t width = c.CompressedULong();
    std::uint32_t height = c.CompressedULong();
    std::uint32_t colours = c.CompressedULong();
    c.CompressedULong();  // important colours
    std::uint32_t packedSize = c.CompressedULong();
    c.CompressedULong();  // hotspot size
    std::uint32_t dataAt = c.U32();
    c.U32();  // hotspots
    bool independent = kind == 6;
    if (!c.ok() || (kind != 5 && kind != 6) || packing > 3) return std::nullopt;
    if (planes != 1 || (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24) ||
        width == 0 || height == 0 || width > kMaxPictureSide || height > kMaxPictureSide) {
      Problem("Some pictures of the help file are of a form not read.");
      return std::nullopt;
    }
    if (std::size_t{width} * height > kMaxPicturePixels - picturePixels_) {
      Problem("The help file's pictures are too large to show them all.");
      return std::nullopt;
    }
    std::vector<std::uint32_t> palette;
    if (independent && bitCount <= 8) {
      std::size_t entries = colours ? std::min<std::uint32_t>(colours, 256) : 1u << bitCount;
      for (std::size_t n = 0; n < entries; ++n) {
        palette.push_back(c.U32() & 0xFFFFFF);  // blue, green, red, unused: 0x00RRGGBB
      }
      if (!c.ok()) return std::nullopt;
    } else if (bitCount == 1) {
      palette = {0x000000, 0xFFFFFF};
    } else if (bitCount <= 8) {
      palette.assign(std::begin(kDeviceColours), std::end(kDeviceColours));
    }
    if (dataAt > set.size() - at) return std::nullopt;
    Bytes packed = set.subspan(at + dataAt);
    packed = packed.first(std::min<std::size_t>(packed.size(), packedSize));
    std::size_t rowBits = std::size_t{width} * bitCount;
    std::size_t stride = independent ? (rowBits + 31) / 32 * 4 : (rowBits + 15) / 16 * 2;
    std::size_t need = stride * height;
    std::vector<std::uint8_t> data;
    bool damaged = false;
    switch (packing) {
      case 0:
        data.assign(packed.begin(),
                    packed.begin() + static_cast<std::ptrdiff_t>(std::min(need, packed.size())));
        break;
      case 1:
        data = detail::RunLengthExpand(packed, need);
        break;
      case 2:
        data = detail::Lz77Expand(packed, need, &damaged);
        break;
      default: {
        auto once =
            detail::Lz77Expand(packed, std::min(packed.size() * 9 + 16, need * 2 + 256), &damaged);
        data = detail::RunLengthExpand(once, need);
      }
    }
    // Compilers may leave off the end of the last row they store; less than a row missing
    // is no damage (what is missing shows white).
    if (data.size() + stride <= need || damaged) Problem("Some pictures of the help file are cut short.");
    Picture picture;
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    picture.pixels.assign(std::size_t{width} * height, 0xFFFFFF);
    for (std::size_t y = 0; y < height; ++y) {
      std::size_t row = (independent ? height - 1 - y : y) * stride;
      if (row >= data.size()) continue;
      const std::size_t have = data.size() - row;  // a row cut short shows what it has
      const std::uint8_t* src = data.data() + row;
      std::uint32_t* dst = picture.pixels.data() + y * width;
      for (std::size_t x = 0; x < width; ++x) {
        const std::size_t last = bitCount == 24 ? 3 * x + 2 : x * bitCount / 8;
        if (last >= have) break;
        if (bitCount == 24) {
          dst[x] =
              static_cast<std::uint32_t>(src[3 * x + 2]) << 16 | src[3 * x + 1] << 8 | src[3 * x];
          continue;
        }
        unsigned index = bitCount == 8   ? src[x]
                         : bitCount == 4 ? (src[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F
                                         : (src[x / 8] >> (7 - x % 8)) & 1;
        dst[x] = index < palette.size() ? palette[index] : 0;
      }
    }
    picturePixels_ += picture.pixels.size();
    return picture;
  }

  // --- Keywords and places ---------------------------------------------------------------

  void ReadKeywords() {
    auto tree = File("|KWBTREE");
    if (!tree) return;
    if (OldVersion()) {  // its topics are not named by topic offsets
      Problem("The keyword index of a version 3.0 help file is not read.");
      return;
    }
    auto data = File("|KWDATA");
    if (!data) {
      Problem("The help file's keyword index has no topics.");
      return;
    }
    // Each keyword's topics are its own stretch of the data: reads are capped at its size.
    std::size_t reads = data->size() / 4 + 16;
    bool whole = detail::ForEachLeafEntry(*tree, [&](Cursor& entry) {
      std::string word = entry.Stringz();
      std::int16_t count = entry.S16();
      std::uint32_t at = entry.U32();
      if (!entry.ok()) return false;
      Keyword keyword{Text(word), {}};
      Cursor offsets(*data, std::min<std::size_t>(at, data->size()));
      std::set<int> seen;
      for (int n = 0; n < count; ++n) {
        std::uint32_t offset = offsets.U32();
        if (!offsets.ok() || reads == 0) {
          Problem("Some keywords of the help file lead to topics that cannot be read.");
          break;
        }
        --reads;
        int topic = TopicAt(offset);
        if (topic >= 0 && seen.insert(topic).second) keyword.topics.push_back(topic);
      }
      out_.keywords.push_back(std::move(keyword));
      return true;
    });
    if (!whole) Problem("Some of the help file's keyword index cannot be read.");
  }

  void ResolvePlaces() {
    int count = static_cast<int>(out_.topics.size());
    auto valid = [&](int topic) { return topic < count ? topic : -1; };
    for (int n = 0; n < count; ++n) {
      auto [back, forward] = browse_[static_cast<std::size_t>(n)];
      Topic& topic = out_.topics[static_cast<std::size_t>(n)];
      if (OldVersion()) {
        topic.browsePrevious = back == kNowhere || back == 0xFFFF ? -1 : valid(TopicOfNumber(back));
        topic.browseNext =
            forward == kNowhere || forward == 0xFFFF ? -1 : valid(TopicOfNumber(forward));
      } else {
        topic.browsePrevious = valid(TopicAt(back));
        topic.browseNext = valid(TopicAt(forward));
      }
    }
    for (auto [hash, topic] : contexts_)
      if (topic < count) out_.topics[static_cast<std::size_t>(topic)].contexts.push_back(hash);
    int contents = OldVersion() ? TopicOfNumber(0) : TopicAt(contentsOffset_);
    out_.contentsTopic = contents >= 0 && contents < count ? contents : 0;
    if (count < topicCount_) Problem("Some topics of the help file cannot be shown.");
  }

  Bytes bytes_;
  LegacyHelp out_;
  detail::InternalFiles files_;
  unsigned minor_ = 21;
  std::unique_ptr<detail::CodePageText> text_ = std::make_unique<detail::CodePageText>();
  bool packed_ = false;
  std::size_t blockSize_ = 4096, blockSpan_ = 0x4000;
  std::uint32_t contentsOffset_ = kNowhere;
  std::string phraseChars_;
  std::vector<std::pair<std::size_t, std::size_t>> phrases_;  // where in phraseChars_, how long
  bool hasPhrases_ = false, newPhrases_ = false;
  std::vector<Font> fonts_;
  std::vector<std::uint8_t> stream_;
  std::vector<std::size_t> blockStart_, blockLength_;
  std::vector<std::uint32_t> firstLinks_;  // each block's first record, as its header says
  std::vector<std::uint32_t> starts_;
  std::map<std::uint32_t, int> positions_;
  int topicCount_ = 0;
  bool topicsDone_ = false;
  std::uint32_t endOffset_ = 0;
  std::optional<std::vector<std::uint32_t>> topicMap_;
  std::map<std::uint32_t, int> contexts_;
  std::map<int, std::string> titles_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> browse_;
  std::map<std::uint16_t, int> pictureFiles_;
  std::size_t textBudget_;
  std::size_t picturePixels_ = 0;
  std::size_t pieces_ = 0;
  Look look_;
};

}  // namespace

std::uint32_t ContextHash(std::string_view name) {
  if (name.empty()) return 1;
  std::uint32_t hash = 0;
  for (unsigned char c : name) hash = hash * 43 + static_cast<std::uint32_t>(HashValue(c));
  return hash;
}

bool LooksLikeLegacyHelp(std::span<const std::uint8_t> bytes) {
  Cursor c(bytes);
  return c.U32() == detail::kHelpMagic && c.ok();
}

LegacyHelp ReadLegacyHelp(std::span<const std::uint8_t> bytes) { return Reader(bytes).Read(); }

std::string TopicText(const Topic& topic) {
  std::string out;
  int column = -1;
  for (const auto& p : topic.paragraphs) {
    if (p.column < 0 || p.rowStart || column < 0) {
      if (!out.empty()) out += '\n';
    } else {
      out += p.column == column ? ' ' : '\t';
    }
    column = p.column;
    for (const auto& run : p.runs) out += run.text;
  }
  if (!out.empty()) out += '\n';
  return out;
}

int TopicFor(const LegacyHelp& help, std::uint32_t contextHash) {
  for (std::size_t n = 0; n < help.topics.size(); ++n)
    for (std::uint32_t hash : help.topics[n].contexts)
      if (hash == contextHash) return static_cast<int>(n);
  return -1;
}

}  // namespace vantera::helpfile
