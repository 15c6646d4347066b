// The strongSwan daemon's control protocol (VICI) on the wire: packets of one type byte, a name
// for some types and a message of typed elements; over the stream each packet is preceded by its
// length as a 32-bit big-endian number.
//
// A message is a section: key/values, lists of values and named sub-sections, in order. Names are
// at most 255 bytes, values at most 65535. Decoding takes untrusted bytes: anything malformed,
// unbalanced, nested too deep or too large is rejected with a reason and never read past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::tunnel {

inline constexpr size_t kViciMaxName = 255;
inline constexpr size_t kViciMaxValue = 65535;
// Larger than anything the daemon sends us, and large enough for a connection that carries every
// CA certificate of the system.
inline constexpr size_t kViciMaxPacket = 1024 * 1024;
inline constexpr size_t kViciMaxDepth = 32;

enum class ViciPacketType : uint8_t {
  commandRequest = 0,   // named, with a message
  commandResponse = 1,  // with a message
  commandUnknown = 2,   // the daemon does not know the command
  eventRegister = 3,    // named
  eventUnregister = 4,  // named
  eventConfirm = 5,     // (un)registration accepted
  eventUnknown = 6,     // the daemon does not know the event
  event = 7,            // named, with a message
};

class ViciSection {
 public:
  struct Entry;

  // Builders; each returns the section for chaining except AddSection, which returns the new one.
  ViciSection& Add(std::string name, std::string value);
  ViciSection& AddList(std::string name, std::vector<std::string> items);
  ViciSection& AddSection(std::string name);

  // The first entry of that name and kind, or null.
  const std::string* Value(std::string_view name) const;
  const std::vector<std::string>* List(std::string_view name) const;
  const ViciSection* Section(std::string_view name) const;
  // "yes" under `name` (the daemon's boolean).
  bool IsYes(std::string_view name) const;

  // Overwrites every value and list item, also in sub-sections, before they go.
  void Wipe();

  bool operator==(const ViciSection&) const;

  std::vector<Entry> entries;
};

struct ViciSection::Entry {
  enum class Kind { value, list, section };
  Kind kind = Kind::value;
  std::string name;
  std::string value;               // Kind::value
  std::vector<std::string> items;  // Kind::list
  ViciSection section;             // Kind::section

  bool operator==(const Entry&) const = default;
};

struct ViciPacket {
  ViciPacketType type = ViciPacketType::commandResponse;
  std::string name;     // for the named types
  ViciSection message;  // for the types with a message

  bool operator==(const ViciPacket&) const = default;
};

bool HasName(ViciPacketType type);
bool HasMessage(ViciPacketType type);

// The packet without its length prefix, or nothing (with the reason) when a name or value is too
// long.
std::optional<std::string> EncodeViciPacket(const ViciPacket& packet, std::string* error = nullptr);
// The length prefix followed by the packet.
std::optional<std::string> FrameViciPacket(const ViciPacket& packet, std::string* error = nullptr);

// One packet from exactly `body` (no length prefix), or nothing with the reason.
std::optional<ViciPacket> DecodeViciPacket(std::string_view body, std::string* error = nullptr);

// Cuts a byte stream into packets. Bytes go in as they arrive; complete packets come out. A length
// of 0 or above kViciMaxPacket is an error, after which the reader stays failed.
class ViciFrameReader {
 public:
  enum class Result { packet, needMore, error };

  void Feed(std::string_view bytes);
  Result Next(ViciPacket* packet, std::string* error = nullptr);
  bool failed() const { return failed_; }

 private:
  std::string buffer_;
  size_t offset_ = 0;
  bool failed_ = false;
  std::string failure_;
};

// Overwrites the bytes with zeros in a way the optimiser keeps.
void WipeBytes(std::string& bytes);

}  // namespace tavrin::tunnel
