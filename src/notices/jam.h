// Appending messages to JAM message bases.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"

namespace velok {

// The fields of a message header the composer fills; the signature, revision,
// message number and text offset are set by the append, the subfield and text
// lengths come from the message itself, and every other field is zero.
struct JamMsgHeader {
  std::uint32_t MsgIdCrc = 0;
  std::uint32_t DateWritten = 0;
  std::uint32_t Attributes = 0;
};

// Every .jhr starts with a fixed header of this size, whose first four bytes
// are the JAM signature.
inline constexpr std::size_t kJamFixedHeaderSize = 1024;
// True when |bytes| start with the JAM signature ("JAM" and a zero byte).
bool StartsWithJamSignature(std::string_view bytes);

// The .jdx holds one index record of this size per message.
inline constexpr std::size_t kJamIndexRecordSize = 8;

// The most bytes a message's subfield block may hold.
inline constexpr std::size_t kJamSubfieldBlockCap = 4096;

struct JamMessage {
  JamMsgHeader Header;
  std::vector<std::uint8_t> Subfields;  // back to back, at most kJamSubfieldBlockCap bytes
  std::string Text;                     // CR line ends, no terminator
  std::string ReceiverName;             // for the index record's name CRC
};

// Appends one subfield (an 8-byte head: identifier, high identifier 0 and the
// data length, then the data with no terminator) to |block|.
void AddJamSubfield(std::vector<std::uint8_t>& block, std::uint16_t id, std::string_view data);

// Appends |msg| to the base at |base_path| (no extension) while holding the
// base lock. Reports every failure itself and returns false; the caller goes
// on with the next user.
bool AppendJamMessage(const std::string& base_path, const JamMessage& msg);

// What AppendJamMessage would find at the base at |base_path| before its
// lock, asked for a plan of the night, which makes, locks and writes
// nothing: each file opens as the append opens it (the files that are there
// are opened for reading only, a missing .jdt or .jdx could be made), and
// the fixed header is whole and starts with the JAM signature. Otherwise
// reports what the append would ("Can't open", "Bad JAM header") and
// returns false.
bool CouldAppendJamMessage(const std::string& base_path);

// The files that no file of a base may be (the user file, the control file),
// by identity. An append whose open finds a base file to be one of them (a
// name switched to a link to it during the night) fails as that file's open
// ("Can't open"), so no notice is ever written into such a file. Set before
// the walk; empty by default.
void RefuseBaseFilesThatAre(std::vector<platform::FileIdentity> files);

}  // namespace velok
