#include "line_noise.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "wire_time.h"

namespace kolven::sim {
namespace {

constexpr int kFrameBits = static_cast<int>(FrameBits({}));  // start, eight data bits, stop

// The sent bits, one per bit time of the sender; the line is high outside them.
class SentLine {
 public:
  explicit SentLine(std::string_view bytes) {
    bits_.reserve(bytes.size() * kFrameBits);
    for (const char ch : bytes) {
      const auto c = static_cast<unsigned char>(ch);
      bits_.push_back(false);
      for (int k = 0; k < 8; ++k) bits_.push_back(((c >> k) & 1u) != 0);
      bits_.push_back(true);
    }
  }
  std::size_t size() const { return bits_.size(); }
  // The level at `t`, in the sender's bit times.
  bool LevelAt(double t) const {
    if (t < 0) return true;
    const auto i = static_cast<std::size_t>(std::floor(t));
    return i >= bits_.size() || bits_[i];
  }
  // The first falling edge after `t` (a high bit followed by a low one), in
  // the sender's bit times; negative when none comes.
  double FallingEdgeAfter(double t) const {
    for (std::size_t i = 0; i < bits_.size(); ++i) {
      const bool highBefore = i == 0 || bits_[i - 1];
      if (static_cast<double>(i) > t && highBefore && !bits_[i]) return static_cast<double>(i);
    }
    return -1;
  }

 private:
  std::vector<bool> bits_;
};

}  // namespace

std::string HeardAt(std::string_view bytes, unsigned sentRate, unsigned heardRate) {
  if (sentRate == heardRate || sentRate == 0 || heardRate == 0) return std::string(bytes);
  const SentLine line(bytes);
  // One bit time of the receiver, in bit times of the sender.
  const double bit = static_cast<double>(sentRate) / static_cast<double>(heardRate);
  std::string heard;
  double after = -1;  // the receiver looks for an edge after this time
  for (;;) {
    const double edge = line.FallingEdgeAfter(after);
    if (edge < 0) break;
    if (line.LevelAt(edge + bit / 2)) {  // a glitch, no start bit
      after = edge + bit / 2;
      continue;
    }
    std::uint8_t byte = 0;
    for (int k = 0; k < 8; ++k)
      if (line.LevelAt(edge + bit * (k + 1.5))) byte = static_cast<std::uint8_t>(byte | (1u << k));
    heard.push_back(static_cast<char>(byte));
    after = edge + bit * (kFrameBits - 0.5);  // the stop bit's sample
  }
  return heard;
}

}  // namespace kolven::sim
