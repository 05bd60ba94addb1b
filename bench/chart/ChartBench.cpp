// Speed of the line chart's paint and of a live append on a long chart. The paint of four series
// of `--points` points into a 1200 x 400 image is compared with drawing the same points as plain
// polylines with QPainter (the same pixel mapping, no layout, labels or legend) in the same run.
// The live append is one AppendPoint in X order with drop-first on every series, then
// CalculateNewLimits with animation, as the dashboard does for each reading.
#include "ui/controls/DashboardLineGraph.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPolygon>

#include "BenchTimes.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

using namespace lumo::ui::controls;

namespace {

qint64 gPoints = 100000;
constexpr int kWidth = 1200;
constexpr int kHeight = 400;
const QColor kColors[4] = {QColor(0xD0, 0x30, 0x30), QColor(0x30, 0x80, 0xD0), QColor(0x30, 0xA0, 0x40),
                           QColor(0xC0, 0x80, 0x20)};

// Four series of readings every 10 s: a daily wave with noise; `signedValues` lets them cross zero.
std::unique_ptr<DashboardLineGraph> MakeChart(bool signedValues)
{
    auto chart = std::make_unique<DashboardLineGraph>();
    for (int s = 0; s < 4; ++s) {
        QList<double> xs, ys;
        xs.reserve(gPoints);
        ys.reserve(gPoints);
        quint32 seed = 12345u + quint32(s);
        for (qint64 i = 0; i < gPoints; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const double noise = double(seed >> 8) / double(1 << 24) - 0.5;
            const double wave = std::sin(double(i) / 8640.0 * 6.283) * 100.0;
            xs.append(3.8e9 + double(i) * 10);
            ys.append((signedValues ? 0.0 : 150.0) + wave + 30.0 * noise + 20.0 * s);
        }
        DashboardCartesianDataset dataset(xs, ys);
        dataset.SetForeColor(kColors[s]);
        dataset.Label = QStringLiteral("Series %1").arg(s + 1);
        chart->AddDataset(dataset);
    }
    chart->CalculateNewLimits(false);
    return chart;
}

// The process's CPU time in seconds: on a busy machine it moves far less than the wall time.
double CpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Times one paint; the best wall time and the best CPU time of each kind are kept for the ratios
// printed at the end.
class PaintTimer {
public:
    PaintTimer(const char* wall, const char* cpu) : mWall(wall), mCpu(cpu) {}
    ~PaintTimer()
    {
        lumo::bench::RecordBest(
            mWall, std::chrono::duration<double>(std::chrono::steady_clock::now() - mStart).count());
        lumo::bench::RecordBest(mCpu, CpuSeconds() - mStartCpu);
    }

private:
    const char* mWall;
    const char* mCpu;
    std::chrono::steady_clock::time_point mStart = std::chrono::steady_clock::now();
    double mStartCpu = CpuSeconds();
};

void BM_ChartPaint(benchmark::State& state, bool signedValues)
{
    auto chart = MakeChart(signedValues);
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        const PaintTimer timer(signedValues ? "chart paint, shaded" : "chart paint",
                               signedValues ? "chart paint, shaded, CPU" : "chart paint, CPU");
        QPainter painter(&image);
        chart->PaintChart(painter, kWidth, kHeight);
        painter.end();
        benchmark::DoNotOptimize(image.bits());
    }
}

void BM_PlainPolylines(benchmark::State& state)
{
    auto chart = MakeChart(false);
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    const QRect plot = chart->Layout(kWidth, kHeight).Plot;
    std::vector<QPolygon> lines;
    for (int s = 0; s < 4; ++s) {
        const DashboardCartesianDataset& d = *chart->Dataset(s);
        const auto axis = chart->AxisForDataset(d);
        QPolygon polygon;
        polygon.reserve(int(d.ValueCount()));
        for (qint64 i = 0; i < d.ValueCount(); ++i)
            polygon.append(QPoint(int(chart->BottomAxis().ValueToPixel(d.XValue(i), plot, false)),
                                  int(axis->ValueToPixel(d.YValue(i), plot, true))));
        lines.push_back(std::move(polygon));
    }
    for (auto _ : state) {
        const PaintTimer timer("plain polylines", "plain polylines, CPU");
        QPainter painter(&image);
        painter.fillRect(image.rect(), Qt::white);
        painter.translate(plot.topLeft());
        for (int s = 0; s < 4; ++s) {
            painter.setPen(kColors[s]);
            painter.drawPolyline(lines[size_t(s)]);
        }
        painter.end();
        benchmark::DoNotOptimize(image.bits());
    }
}

void BM_LiveAppend(benchmark::State& state)
{
    auto chart = MakeChart(false);
    double x = chart->Dataset(0)->LatestValueX();
    for (auto _ : state) {
        x += 10;
        for (int s = 0; s < 4; ++s)
            chart->Dataset(s)->AppendPoint(x, 150 + s, true);
        chart->CalculateNewLimits(true);
    }
}

} // namespace

BENCHMARK_CAPTURE(BM_ChartPaint, positive, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ChartPaint, shaded, true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainPolylines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveAppend)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--points=", 9) == 0)
            gPoints = std::atoll(argv[i] + 9);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nBest of each, same run, 4 x %lld points:\n", static_cast<long long>(gPoints));
    lumo::bench::PrintRatio("chart paint", "plain polylines", 0.5);
    lumo::bench::PrintRatio("chart paint, CPU", "plain polylines, CPU", 0.5);
    lumo::bench::PrintRatio("chart paint, shaded", "plain polylines", 0);
    lumo::bench::PrintRatio("chart paint, shaded, CPU", "plain polylines, CPU", 0);
    return 0;
}
