// Window-thread cost of one received chat line in a shown Text Chat window that already
// holds a long conversation: a 99,999-character line without spaces against a short one,
// in the same run.
#include "chat/frm_chat.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

std::string message(std::size_t length) {
    std::string text(length, 'w');
    std::string digits = std::to_string(length);
    return "TXT" + std::string(5 - digits.size(), '0') + digits + text;
}

void receiveLines(benchmark::State& state) {
    const std::string m = message(static_cast<std::size_t>(state.range(0)));
    plx::ChatQueue queue;
    plx::FrmChat chat(queue);
    chat.showChat();
    // A conversation that has been going for a while.
    const std::string filler = message(200);
    for (int i = 0; i < 300; ++i) chat.receive(filler, static_cast<std::int32_t>(filler.size()));
    QApplication::processEvents();
    for (auto _ : state) {
        chat.receive(m, static_cast<std::int32_t>(m.size()));
        QApplication::processEvents();  // layout and painting count too
    }
}
BENCHMARK(receiveLines)->Arg(100)->Arg(99999)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
