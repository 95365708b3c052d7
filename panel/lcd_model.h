// The 2 x 16 character display of the recorder, mirrored cell by cell.
//
// Widget-free: views read cells() and listen for changes. Colours are kept
// as roles so the view can map the system colours (highlight) itself.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace kolven {

enum class LcdColour : std::uint8_t {
  Designed,       // LcdPanel's designed black, before the lit state is first applied
  Lit,            // 0x63CFAC background (RGB 172,207,99)
  Unlit,          // 0x182018 background (RGB 24,32,24)
  Black,          // text
  Silver,         // text 0xC0C0C0
  Highlight,      // system highlight (cursor on phase)
  HighlightText,  // system highlight text
  WindowText,     // LcdPanel's font colour (cursor off phase)
};

struct LcdCell {
  char16_t glyph = u' ';  // one character, U+0000..U+00FF (126 -> «, 127 -> »)
  LcdColour background = LcdColour::Designed;
  LcdColour text = LcdColour::WindowText;
  bool operator==(const LcdCell&) const = default;
};

class LcdModel {
  struct Listener {
    std::function<void(int)> onChanged;
    std::function<void()> onWritten;
  };

 public:
  static constexpr int kCells = 32;

  // A listener's hold on the model: listening ends when it is destroyed or
  // replaced, or when the model goes first (it then holds nothing), so
  // neither side has to outlive the other.
  class Listening {
   public:
    Listening() = default;
    Listening(Listening&&) = default;
    Listening& operator=(Listening&& other) noexcept {
      Stop();
      listener_ = std::move(other.listener_);
      return *this;
    }
    ~Listening() { Stop(); }
    // Whether the model still exists and still calls this listener.
    bool active() const { return !listener_.expired(); }

   private:
    friend class LcdModel;
    explicit Listening(const std::shared_ptr<Listener>& listener) : listener_(listener) {}
    void Stop() {
      if (const auto listener = listener_.lock()) {
        listener->onChanged = nullptr;
        listener->onWritten = nullptr;
      }
    }
    std::weak_ptr<Listener> listener_;
  };

  LcdModel() = default;
  // One model per display: a copy would call the original's listener.
  LcdModel(const LcdModel&) = delete;
  LcdModel& operator=(const LcdModel&) = delete;

  // From now on `onChanged` is called after cell k changed (k = -1: the panel
  // colour and possibly all cells); never when an operation leaves a cell as
  // it was. One listener at a time: a new one replaces the last.
  // `onWritten`, when given, is called once at the end of every WriteLcd and
  // SetCursor, after that operation's calls of `onChanged`: a reader of the
  // whole text (the screen reader's view of the display) hears once per
  // display line, not once per cell.
  // Listening changes nothing a reader of the model sees.
  [[nodiscard]] Listening Listen(std::function<void(int)> onChanged, std::function<void()> onWritten = {}) const;

  const std::array<LcdCell, kCells>& cells() const { return cells_; }
  LcdColour panelColour() const { return panel_; }

  std::uint8_t LcdPos = 0;  // 0..31 a cell, 32 = written past the last cell
  bool CsrBlink = false;

  // Writes `text` (one char per byte) from `address` (0..31, 64..79 folded to
  // 16..31, 255 or anything else: the current LcdPos). `remote` selects black
  // text (bit 15 of the status word) instead of silver.
  void WriteLcd(std::uint8_t address, std::string_view text, bool remote);
  // The cursor-position message: fold and move LcdPos if valid, cursor on.
  void SetCursor(std::uint8_t address);
  // Start of every tick, with the tick count before it is increased: the cell
  // under LcdPos is highlighted for counts ending in 0..4, plain for 5..9.
  void BlinkStep(std::int32_t tickCnt);
  // The cursor-control message 0C: stop blinking, plain colours under LcdPos.
  void CursorOff();
  // Lit (true) or unlit; recolours only when the state changes.
  void ApplyLitState(bool lit);

  static char16_t MapByte(unsigned char b);
  // Folds a display address: returns 0..31, or -1 when it is not a cell.
  static int FoldAddress(std::uint8_t address);

 private:
  void changed(int k) {
    if (listener_ && listener_->onChanged) listener_->onChanged(k);
  }
  void written() {
    if (listener_ && listener_->onWritten) listener_->onWritten();
  }
  void setCell(int k, const LcdCell& cell);
  std::array<LcdCell, kCells> cells_{};
  LcdColour panel_ = LcdColour::Designed;
  mutable std::shared_ptr<Listener> listener_;
};

}  // namespace kolven
