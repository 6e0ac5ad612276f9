#pragma once
// The table's picture commands, in its right-click menu after 复制为推广文案: 生成海报… (a
// poster for each selected row into a folder), 复制海报 and 复制图文 (the current row's
// poster, or its picture with its chat text, on the clipboard) and 保存图片… (the selected
// rows' product pictures into a folder). The pictures are fetched by a PictureJob, off the
// window's thread, its progress shown over the table; choosing a command while a job runs
// offers to stop it. The folders chosen are kept in the program's settings.

#include <QList>
#include <QObject>
#include <QString>
#include <functional>

#include "collect/run_options.h"
#include "export/post.h"
#include "poster/poster_batch.h"

class QAction;
class QMenu;
class QTableView;

namespace ovrindle {

class Dialogs;
class PictureJob;
class ProgressOverlay;
class ResultTableModel;

class PosterCommands : public QObject {
  Q_OBJECT

 public:
  // What the commands ask of the table they act on.
  struct View {
    QTableView* table = nullptr;
    const ResultTableModel* model = nullptr;
    Dialogs* dialogs = nullptr;
    // The selected rows, in the order shown, as rows of the model.
    std::function<QList<int>()> selected_rows;
    // A run (or a retry of lookups) is active.
    std::function<bool()> run_active;
  };

  // Adds the commands to `menu`, after what it has; a child of `menu`.
  PosterCommands(QMenu& menu, View view);
  ~PosterCommands() override;

  void GeneratePosters();     // 生成海报…
  void CopyPoster();          // 复制海报
  void CopyPictureAndText();  // 复制图文
  void SavePictures();        // 保存图片…

  // A poster for each of `posters` into `folder` (made when missing), with the layout kept
  // in the settings and the pictures fetched with `options`, off the window's thread with
  // the progress over the table; `done` gets, on the window's thread, what came of it for
  // the user ("海报 40 张…"). 生成海报… and a task's run (whose posters wait for a job the
  // user began to end) both draw through it.
  void WritePostersInto(std::vector<PosterJob> posters, const QString& folder,
                        const RunOptions& options, std::function<void(const QString&)> done);

  // The job behind the commands (tests wait for its end).
  PictureJob& Job() const { return *job_; }

 private:
  void UpdateActions();
  // While a job runs: offers to stop it. True when the command must not go on.
  bool Occupied();
  // The folder the user picks in the folder dialog, starting in the one kept under `key`
  // (kept again); empty when cancelled.
  QString PickFolder(const QString& key, const QString& title, const char* name);
  // The row of the model the pointer or the keyboard is on, or -1.
  int CurrentRow() const;
  // The row as a post takes it, with what the product library knows of its price.
  PostItem ItemOf(int row) const;
  bool HasLink(int row) const;
  void Progress(const QString& what, size_t done, size_t total);

  View view_;
  PictureJob* job_ = nullptr;
  ProgressOverlay* overlay_ = nullptr;
  QString job_text_;  // what the progress says the job does: "正在生成海报"
  QAction* generate_ = nullptr;
  QAction* copy_poster_ = nullptr;
  QAction* copy_picture_ = nullptr;
  QAction* save_pictures_ = nullptr;
};

}  // namespace ovrindle
