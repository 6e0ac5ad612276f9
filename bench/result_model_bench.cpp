// Filling results_view_ as a run does: append a row, set its eight cells and its sequence
// number, with the table view attached and painting, for runs of 40 to 4,000 rows
// (1 to 100 pages). Run offscreen: QT_QPA_PLATFORM=offscreen.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTableView>
#include <string>

#include "text/gbk.h"
#include "ui/result_model.h"

namespace {

void FillTable(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const QByteArray title =
      QByteArray::fromStdString(ovrindle::Gbk("2013新款韩版修身显瘦长袖连衣裙 秋冬打底裙 包邮"));
  const QByteArray nick = QByteArray::fromStdString(ovrindle::Gbk("韩都衣舍旗舰店"));
  const QByteArray place = QByteArray::fromStdString(ovrindle::Gbk("山东 济南"));
  for (auto _ : state) {
    ovrindle::ResultTableModel model;
    QTableView view;
    view.setModel(&model);
    view.resize(652, 506);
    view.show();
    for (int row = 0; row < rows; ++row) {
      ovrindle::ResultRow values;
      values.Sequence = std::to_string(row + 1);
      values.Cells = {title.toStdString(),
                      "128.00",
                      "http://img.example/bao/uploaded/i1/T1.jpg",
                      "http://s.click.example/t?e=item&pid=mm_12345678_0_0",
                      nick.toStdString(),
                      "15",
                      place.toStdString(),
                      "http://s.click.example/t?e=shop"};
      model.AppendRow();
      model.CompleteRow(row, values, {});
      if (row % 40 == 39) QApplication::processEvents();  // the window paints between pages
    }
    QApplication::processEvents();
    benchmark::DoNotOptimize(model.rowCount());
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(FillTable)->Arg(40)->Arg(400)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace
