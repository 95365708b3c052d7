// What any program pays on this machine for the tick the windows need,
// measured beside them on the same X server: the floor under the idle figures.
//   wake     a loop that wakes 20 times a second and does nothing (no Qt)
//   timer    a bare Qt window whose 50 ms QTimer does nothing
//   flicker  the same window repainting an opaque 11 x 11 widget on every tick,
//            as the reception indicator does while DMX comes in
#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <poll.h>

#include <cstdio>

#include "figures.h"
#include "window_system.h"

namespace kolven::bench {
namespace {

constexpr int kTickMs = 50;

class FlickeringSquare : public QWidget {
 public:
  explicit FlickeringSquare(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setGeometry(10, 10, 11, 11);
  }
  void Flip() {
    lit_ = !lit_;
    repaint();
  }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), lit_ ? Qt::green : Qt::black); }

 private:
  bool lit_ = false;
};

}  // namespace

int RunFloorChild(const std::string& kind, int argc, char** argv) {
  if (kind == "wake")
    for (;;) ::poll(nullptr, 0, kTickMs);
  if (kind != "timer" && kind != "flicker") {
    std::fprintf(stderr, "floor: wake, timer or flicker\n");
    return 2;
  }
  ChooseDisplayPlatform(argc, argv);  // as the programs do
  QApplication app(argc, argv);
  QWidget window;
  window.resize(300, 120);
  auto* square = new FlickeringSquare(&window);
  window.show();
  QTimer tick;
  tick.setInterval(kTickMs);
  if (kind == "flicker") QObject::connect(&tick, &QTimer::timeout, square, &FlickeringSquare::Flip);
  tick.start();
  return QApplication::exec();
}

}  // namespace kolven::bench
