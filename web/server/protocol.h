// The WebSocket messages between the server and the page (docs/web.md): the
// unit's whole state, control, results and program lists out; requests in.
// Requests are parsed by a small reader of flat JSON objects that accepts
// only what the protocol defines and bounds its work by the message's size.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kolven::web {

inline constexpr std::string_view kProtocolVersion = "1";

// What a page shows of one unit; the server sends it whole when it changes.
struct UnitView {
  int unit = 0;                     // 0 the front panel, 1..7 the slave monitors
  bool master = true;               // "kind": "master" or "slave"
  int port = 0;                     // COM number, 0: none
  bool portOk = false;              // the port is open
  std::string reason;               // why it is not, when it is not
  bool held = true;                 // false after "release"
  bool remote = false;              // in remote mode
  bool busy = false;                // a connect or a program list is under way
  std::array<std::string, 2> rows;  // the display's rows, one byte per cell (Latin-1 code points)
  bool lit = false;                 // backlight on
  int cursorRow = 0;
  int cursorCol = 0;
  bool cursorOn = false;  // the cursor blinks at row/col
  bool dmx = false;       // remote mode with DMX reception: the indicator flickers
  std::string firmware;   // "1.40", "" when unknown
  bool operator==(const UnitView&) const = default;
};

struct ProgramLine {
  std::string text;  // as the recorder sent it, one char per byte
  bool grey = false;
};

// JSON text of `bytes`, each byte 0..255 taken as the code point it is (the
// recorder's texts: Latin-1), quoted and escaped.
std::string JsonLatin1(std::string_view bytes);
// JSON text of UTF-8 `text`, quoted and escaped.
std::string JsonUtf8(std::string_view text);

std::string HelloMessage(std::string_view client, std::string_view version);
std::string StateMessage(const UnitView& view);
// `holder` empty: nobody holds control.
std::string ControlMessage(std::string_view holder, bool you);
// `id` nothing: the request carried none (its "id" is null).
std::string ResultMessage(std::optional<std::int64_t> id, std::string_view error);
std::string ProgramsMessage(int unit, const std::vector<ProgramLine>& lines);
// The program list for download.
std::string ProgramsJson(int unit, const std::vector<ProgramLine>& lines);
std::string ProgramsCsv(const std::vector<ProgramLine>& lines);

enum class RequestType { Key, Connect, Disconnect, TakeControl, List, Release, Reclaim };

struct ClientRequest {
  RequestType type = RequestType::Key;
  int unit = 0;  // 0..7
  int key = 0;   // 1..7 for Key
  std::optional<std::int64_t> id;
};

// Reads one request. Nothing when the text is not one flat JSON object of
// the protocol (unknown "type", a missing or out-of-range "unit" or "key",
// nesting, duplicate names, more than kMaxMembers members); `id` then still
// receives the request's "id" when one could be read, to answer it.
inline constexpr std::size_t kMaxMembers = 16;
std::optional<ClientRequest> ParseRequest(std::string_view text, std::optional<std::int64_t>& id);

}  // namespace kolven::web
