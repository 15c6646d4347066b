/*
 * Converts between ViciSection trees and the bytes of vici packets, and cuts a byte stream into
 * packets. Going out, FrameViciPacket puts a length in front of what EncodeViciPacket builds with
 * Writer, which recurses through the tree. Coming in, ViciFrameReader buffers bytes from Feed, and
 * Next passes each complete body to DecodeViciPacket, where Reader rebuilds the tree without
 * recursion. HasName and HasMessage decide, for both directions, what follows the type byte.
 * Failures return a reason through an optional error string.
 */
#include "tavrin/tunnel/vici_message.h"

#include <utility>

namespace tavrin::tunnel {
namespace {

// Element types inside a message.
enum Element : uint8_t {
  // These values are the bytes on the wire: Writer emits them and Reader switches on them, so they
  // can't be renumbered.
  kSectionStart = 1,
  kSectionEnd = 2,
  kKeyValue = 3,
  kListStart = 4,
  kListItem = 5,
  kListEnd = 6,
};

// Returns the first entry that matches both kind and name, so a later duplicate is not reachable
// here, and a list never hides a value of the same name. Constness of the result follows that of
// `entries`.
template <typename Entries, typename Name>
auto* FindEntry(Entries& entries, Name name, ViciSection::Entry::Kind kind) {
  for (auto& entry : entries) {
    if (entry.kind == kind && entry.name == name) return &entry;
  }
  // The cast gives this return the same type as the one in the loop, which `auto*` deduction
  // requires.
  return static_cast<decltype(&entries.front())>(nullptr);
}

// Returns false so that a bool method can record the reason and give up in one statement.
bool Fail(std::string* error, const char* reason) {
  if (error != nullptr) *error = reason;
  return false;
}

class Writer {
 public:
  explicit Writer(std::string* error) : error_(error) {}

  // A one-byte length, then the bytes. The size is checked before anything is appended, since a
  // larger one would be cut to its low byte.
  bool Name(const std::string& name) {
    if (name.size() > kViciMaxName) return Fail(error_, "a name is longer than 255 bytes");
    out.push_back(static_cast<char>(name.size()));
    out += name;
    return true;
  }

  // A two-byte length, high byte first, then the bytes: 300 is written as 0x01 0x2C.
  bool Value(const std::string& value) {
    if (value.size() > kViciMaxValue) return Fail(error_, "a value is longer than 65535 bytes");
    out.push_back(static_cast<char>(value.size() >> 8));
    out.push_back(static_cast<char>(value.size() & 0xFF));
    out += value;
    return true;
  }

  // The message itself is depth 0 and gets no start or end marker; only nested sections do. After
  // a failure `out` holds a partial packet, which EncodeViciPacket wipes.
  bool Section(const ViciSection& section, size_t depth) {
    if (depth > kViciMaxDepth) return Fail(error_, "sections are nested too deep");
    for (const auto& entry : section.entries) {
      switch (entry.kind) {
        case ViciSection::Entry::Kind::value:
          out.push_back(kKeyValue);
          if (!Name(entry.name) || !Value(entry.value)) return false;
          break;
        case ViciSection::Entry::Kind::list:
          out.push_back(kListStart);
          if (!Name(entry.name)) return false;
          for (const auto& item : entry.items) {
            out.push_back(kListItem);
            if (!Value(item)) return false;
          }
          out.push_back(kListEnd);
          break;
        case ViciSection::Entry::Kind::section:
          out.push_back(kSectionStart);
          if (!Name(entry.name) || !Section(entry.section, depth + 1)) return false;
          out.push_back(kSectionEnd);
          break;
      }
    }
    return true;
  }

  std::string out;

 private:
  std::string* error_;
};

class Reader {
 public:
  Reader(std::string_view data, std::string* error) : data_(data), error_(error) {}

  bool AtEnd() const { return at_ == data_.size(); }

  bool Byte(uint8_t* value) {
    // at_ never passes data_.size(), so this subtraction can't wrap.
    if (data_.size() - at_ < 1) return Fail(error_, "truncated");
    *value = static_cast<uint8_t>(data_[at_++]);
    return true;
  }

  // No check against the name limit is needed, as a one-byte length can't exceed 255.
  bool Name(std::string* name) {
    uint8_t length;
    if (!Byte(&length)) return false;
    return Bytes(length, name);
  }

  bool Value(std::string* value) {
    uint8_t high, low;
    if (!Byte(&high) || !Byte(&low)) return false;
    return Bytes((size_t{high} << 8) | low, value);
  }

  // The rest of the data as a message.
  bool Message(ViciSection* message) {
    // The path from the root to the innermost open section. Only the innermost one gains entries,
    // so the pointers to it and its ancestors hold even if growth moves a section's entries.
    std::vector<ViciSection*> open{message};
    // Non-null between a list's start and end. Every element but an item or the list's end is
    // refused meanwhile, so no entry is added that could move the one it points to.
    ViciSection::Entry* list = nullptr;
    while (!AtEnd()) {
      uint8_t element;
      if (!Byte(&element)) return false;
      ViciSection& current = *open.back();
      switch (element) {
        case kSectionStart: {
          if (list != nullptr) return Fail(error_, "a section inside a list");
          // The root is counted, so the size equals the depth the new section would have; this is
          // the same limit as in Writer::Section.
          if (open.size() > kViciMaxDepth) return Fail(error_, "sections are nested too deep");
          std::string name;
          if (!Name(&name)) return false;
          open.push_back(&current.AddSection(std::move(name)));
          break;
        }
        case kSectionEnd:
          if (list != nullptr) return Fail(error_, "a section end inside a list");
          // The root must stay on the stack, because each round reads open.back().
          if (open.size() == 1) return Fail(error_, "a section end without a section");
          open.pop_back();
          break;
        case kKeyValue: {
          if (list != nullptr) return Fail(error_, "a key/value inside a list");
          std::string name, value;
          if (!Name(&name) || !Value(&value)) return false;
          current.Add(std::move(name), std::move(value));
          break;
        }
        case kListStart: {
          if (list != nullptr) return Fail(error_, "a list inside a list");
          std::string name;
          if (!Name(&name)) return false;
          current.AddList(std::move(name), {});
          list = &current.entries.back();
          break;
        }
        case kListItem: {
          if (list == nullptr) return Fail(error_, "a list item outside a list");
          std::string value;
          if (!Value(&value)) return false;
          list->items.push_back(std::move(value));
          break;
        }
        case kListEnd:
          if (list == nullptr) return Fail(error_, "a list end without a list");
          list = nullptr;
          break;
        default:
          return Fail(error_, "an unknown element type");
      }
    }
    if (list != nullptr) return Fail(error_, "a list is not closed");
    if (open.size() != 1) return Fail(error_, "a section is not closed");
    return true;
  }

 private:
  bool Bytes(size_t length, std::string* out) {
    // Compares with what remains instead of adding to at_, so a large length can't overflow the
    // sum.
    if (data_.size() - at_ < length) return Fail(error_, "truncated");
    out->assign(data_.substr(at_, length));
    at_ += length;
    return true;
  }

  std::string_view data_;
  size_t at_ = 0;
  std::string* error_;
};

}  // namespace

ViciSection& ViciSection::Add(std::string name, std::string value) {
  Entry entry;
  entry.kind = Entry::Kind::value;
  entry.name = std::move(name);
  entry.value = std::move(value);
  entries.push_back(std::move(entry));
  return *this;
}

ViciSection& ViciSection::AddList(std::string name, std::vector<std::string> items) {
  Entry entry;
  entry.kind = Entry::Kind::list;
  entry.name = std::move(name);
  entry.items = std::move(items);
  entries.push_back(std::move(entry));
  return *this;
}

// Unlike Add and AddList, returns the new child, so chained calls fill the child and not this
// section.
ViciSection& ViciSection::AddSection(std::string name) {
  Entry entry;
  entry.kind = Entry::Kind::section;
  entry.name = std::move(name);
  entries.push_back(std::move(entry));
  return entries.back().section;
}

// Null means no entry of this kind has the name; a value that is present but empty gives a pointer
// to an empty string.
const std::string* ViciSection::Value(std::string_view name) const {
  const Entry* entry = FindEntry(entries, name, Entry::Kind::value);
  return entry != nullptr ? &entry->value : nullptr;
}

const std::vector<std::string>* ViciSection::List(std::string_view name) const {
  const Entry* entry = FindEntry(entries, name, Entry::Kind::list);
  return entry != nullptr ? &entry->items : nullptr;
}

const ViciSection* ViciSection::Section(std::string_view name) const {
  const Entry* entry = FindEntry(entries, name, Entry::Kind::section);
  return entry != nullptr ? &entry->section : nullptr;
}

bool ViciSection::IsYes(std::string_view name) const {
  const std::string* value = Value(name);
  return value != nullptr && *value == "yes";
}

// Clears values and list items at every depth, whatever the entry's kind, but keeps the entries
// and their names.
void ViciSection::Wipe() {
  for (auto& entry : entries) {
    WipeBytes(entry.value);
    for (auto& item : entry.items) WipeBytes(item);
    entry.section.Wipe();
  }
}

bool ViciSection::operator==(const ViciSection& other) const { return entries == other.entries; }

bool HasName(ViciPacketType type) {
  return type == ViciPacketType::commandRequest || type == ViciPacketType::eventRegister ||
         type == ViciPacketType::eventUnregister || type == ViciPacketType::event;
}

bool HasMessage(ViciPacketType type) {
  return type == ViciPacketType::commandRequest || type == ViciPacketType::commandResponse ||
         type == ViciPacketType::event;
}

std::optional<std::string> EncodeViciPacket(const ViciPacket& packet, std::string* error) {
  Writer writer(error);
  writer.out.push_back(static_cast<char>(packet.type));
  // Nothing to wipe here: a refused name leaves only the type byte in the buffer.
  if (HasName(packet.type) && !writer.Name(packet.name)) return std::nullopt;
  // Values written before the failure are still in the buffer, so it is wiped before returning.
  if (HasMessage(packet.type) && !writer.Section(packet.message, 0)) {
    WipeBytes(writer.out);
    return std::nullopt;
  }
  if (writer.out.size() > kViciMaxPacket) {
    WipeBytes(writer.out);
    Fail(error, "the packet is too large");
    return std::nullopt;
  }
  // `out` is a member, so without the move the return would copy it.
  return std::move(writer.out);
}

std::optional<std::string> FrameViciPacket(const ViciPacket& packet, std::string* error) {
  std::optional<std::string> body = EncodeViciPacket(packet, error);
  if (!body) return std::nullopt;
  const auto size = static_cast<uint32_t>(body->size());
  std::string framed;
  framed.reserve(4 + body->size());
  // Big-endian length of the body, not counting these four bytes: a 300-byte body gets 00 00 01
  // 2C.
  for (int shift = 24; shift >= 0; shift -= 8) framed.push_back(static_cast<char>(size >> shift));
  framed += *body;
  WipeBytes(*body);
  return framed;
}

std::optional<ViciPacket> DecodeViciPacket(std::string_view body, std::string* error) {
  if (body.size() > kViciMaxPacket) {
    Fail(error, "the packet is too large");
    return std::nullopt;
  }
  Reader reader(body, error);
  uint8_t type;
  if (!reader.Byte(&type)) return std::nullopt;
  // Checked before the cast; a type numbered above `event` is refused until this bound is changed.
  if (type > static_cast<uint8_t>(ViciPacketType::event)) {
    Fail(error, "an unknown packet type");
    return std::nullopt;
  }
  ViciPacket packet;
  packet.type = static_cast<ViciPacketType>(type);
  if (HasName(packet.type) && !reader.Name(&packet.name)) return std::nullopt;
  if (HasMessage(packet.type)) {
    if (!reader.Message(&packet.message)) return std::nullopt;
  } else if (!reader.AtEnd()) {
    Fail(error, "bytes after a packet that carries no message");
    return std::nullopt;
  }
  return packet;
}

void ViciFrameReader::Feed(std::string_view bytes) {
  if (failed_) return;
  // Drop what has been consumed before the buffer grows again.
  if (offset_ > 0) {
    buffer_.erase(0, offset_);
    offset_ = 0;
  }
  buffer_.append(bytes);
}

// Yields at most one packet per call, so call it until it returns needMore. needMore consumes
// nothing, and `packet` is written only when a packet is returned.
ViciFrameReader::Result ViciFrameReader::Next(ViciPacket* packet, std::string* error) {
  if (failed_) {
    if (error != nullptr) *error = failure_;
    return Result::error;
  }
  const std::string_view pending = std::string_view(buffer_).substr(offset_);
  if (pending.size() < 4) return Result::needMore;
  uint32_t length = 0;
  // Without the cast to uint8_t, a byte of 0x80 or more could be sign-extended and overwrite the
  // higher bits.
  for (int i = 0; i < 4; ++i) length = (length << 8) | static_cast<uint8_t>(pending[i]);
  std::string reason;
  if (length == 0) {
    reason = "an empty packet";
  } else if (length > kViciMaxPacket) {
    reason = "a packet of " + std::to_string(length) + " bytes is too large";
  } else if (pending.size() - 4 < length) {
    return Result::needMore;
  } else {
    std::optional<ViciPacket> decoded = DecodeViciPacket(pending.substr(4, length), &reason);
    if (decoded) {
      // Only advances the offset; the consumed bytes stay until the next Feed. A 300-byte body
      // moves it by 304.
      offset_ += 4 + length;
      *packet = std::move(*decoded);
      return Result::packet;
    }
  }
  // From here on Feed ignores its input and Next repeats the stored reason.
  failed_ = true;
  failure_ = reason;
  WipeBytes(buffer_);
  offset_ = 0;
  if (error != nullptr) *error = failure_;
  return Result::error;
}

void WipeBytes(std::string& bytes) {
  // Writing through volatile keeps the compiler from dropping the zeroing as dead stores. It must
  // precede clear(), which sets the size the loop runs to back to zero.
  volatile char* data = bytes.data();
  for (size_t i = 0; i < bytes.size(); ++i) data[i] = 0;
  bytes.clear();
}

}  // namespace tavrin::tunnel
