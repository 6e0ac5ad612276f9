// The table's picture commands: 生成海报…, 复制海报, 复制图文 and 保存图片….

#include "ui/poster_commands.h"

#include <QAbstractProxyModel>
#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QSettings>
#include <QTableView>
#include <QUrl>
#include <algorithm>
#include <memory>

#include "poster/poster.h"
#include "poster/poster_batch.h"
#include "text/identity.h"
#include "ui/clipboard_text.h"
#include "ui/dialogs.h"
#include "ui/picture_job.h"
#include "ui/picture_saver.h"
#include "ui/result_model.h"
#include "ui/run_options_dialog.h"
#include "ui/run_progress.h"
#include "ui/utf8_text.h"

namespace ovrindle {
namespace {

// The folders the commands last wrote into, kept between program runs.
const QString kPosterFolderKey = QStringLiteral("poster/folder");
const QString kPictureFolderKey = QStringLiteral("pictures/folder");

// The picture and the text as one clipboard entry: the image, HTML with the picture inline
// (for chat programs that paste rich text) and the plain text.
std::unique_ptr<QMimeData> PictureAndText(const FetchedPicture& picture, const QImage& image,
                                          const QString& text) {
  // Owned here until the caller releases it to the clipboard.
  auto data = std::make_unique<QMimeData>();
  data->setText(text);
  QString html;
  if (!image.isNull()) {
    data->setImageData(image);
    QByteArray bytes = picture.bytes;
    // The MIME type is image/jpeg, while the extension is "jpg".
    QString type = picture.extension == u"jpg" ? QStringLiteral("jpeg") : picture.extension;
    // Pictures a browser may not show inline go as PNG.
    if (type != u"jpeg" && type != u"png" && type != u"gif") {
      // Emptied first, because the buffer writes over the array from its start and a shorter PNG
      // would leave old bytes behind it. Only this local copy changes.
      bytes.clear();
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::WriteOnly);
      image.save(&buffer, "PNG");
      type = QStringLiteral("png");
    }
    html += QStringLiteral("<img src=\"data:image/%1;base64,%2\"><br>\n")
                .arg(type, QString::fromLatin1(bytes.toBase64()));
  }
  QString escaped = text.toHtmlEscaped();
  // Breaks go in after the escaping; the other way round their own angle brackets would be escaped
  // and shown as text.
  escaped.replace(u'\n', QStringLiteral("<br>\n"));
  data->setHtml(html + escaped);
  return data;
}

// A null image stands for both a failed fetch and bytes that have a known signature but do not
// decode.
QImage Decoded(const FetchedPicture& picture) {
  return picture.bytes.isEmpty() ? QImage() : QImage::fromData(picture.bytes);
}

}  // namespace

PosterCommands::PosterCommands(QMenu& menu, View view) : QObject(&menu), view_(std::move(view)) {
  setObjectName(QStringLiteral("PosterCommands"));
  // As a child the job goes with this object, and its destructor stops the work and waits for the
  // thread. Results are queued to the job, so a closure holding `this` is dropped once the job is
  // gone.
  job_ = new PictureJob(this);
  overlay_ = new ProgressOverlay(view_.table);
  // Apart from the run's progress, which tests and the window find by its own names.
  overlay_->setObjectName(QStringLiteral("PictureJobProgress"));
  overlay_->Text()->setObjectName(QStringLiteral("PictureJobProgressText"));
  overlay_->Bar()->setObjectName(QStringLiteral("PictureJobProgressBar"));
  // Tied to the overlay, which goes with the table.
  connect(job_, &PictureJob::progressed, overlay_,
          [this](qulonglong done, qulonglong total) { Progress(job_text_, done, total); });
  // Connected before a waiting WritePostersInto can connect to the same signal. Slots run in the
  // order connected, so the old progress is hidden first and the next job's progress then stays
  // visible.
  connect(job_, &PictureJob::finished, overlay_, &ProgressOverlay::Hide);

  auto add = [&](const char* text, const char* name, void (PosterCommands::*command)()) {
    QAction* action = menu.addAction(U(text), this, command);
    action->setObjectName(QString::fromLatin1(name));
    return action;
  };
  generate_ = add("生成海报…", "GeneratePosters", &PosterCommands::GeneratePosters);
  copy_poster_ = add("复制海报", "CopyPoster", &PosterCommands::CopyPoster);
  copy_picture_ = add("复制图文", "CopyPictureAndText", &PosterCommands::CopyPictureAndText);
  save_pictures_ = add("保存图片…", "SavePictures", &PosterCommands::SavePictures);
  // The enabled states are worked out only as the menu opens.
  connect(&menu, &QMenu::aboutToShow, this, &PosterCommands::UpdateActions);
}

PosterCommands::~PosterCommands() = default;

void PosterCommands::UpdateActions() {
  // While a job runs, each command offers to stop it. A run's progress has the table's
  // corner to itself: no job starts during a run.
  const bool job = job_->Running();
  const bool idle = !view_.run_active();
  const bool rows = idle && !view_.selected_rows().isEmpty();
  // The two copy commands act on the current row, the other two on the selection, so each pair has
  // its own condition.
  const bool link = idle && HasLink(CurrentRow());
  generate_->setEnabled(job || rows);
  save_pictures_->setEnabled(job || rows);
  copy_poster_->setEnabled(job || link);
  copy_picture_->setEnabled(job || link);
}

bool PosterCommands::Occupied() {
  if (!job_->Running()) return false;
  // A job already asked to stop is not asked about again. If it ends by itself while the question
  // is open, the flag set by Stop is cleared by the next Start.
  if (!job_->Stopping() && view_.dialogs->Confirm(view_.table->window(), U(kApplicationTitle),
                                                  U("%1，要停止吗？").arg(job_text_)))
    job_->Stop();
  // True even when the user agreed to stop: the command chosen is dropped and has to be chosen
  // again.
  return true;
}

int PosterCommands::CurrentRow() const {
  const QModelIndex current = view_.table->currentIndex();
  if (!current.isValid()) return -1;
  const auto* shown = qobject_cast<const QAbstractProxyModel*>(view_.table->model());
  // The table may show a sorted or filtered proxy, where row 0 can be row 7 of the model.
  // Everything else here indexes the model's own rows.
  return shown ? shown->mapToSource(current).row() : current.row();
}

bool PosterCommands::HasLink(int row) const {
  // Turns away the -1 of CurrentRow and guards the index below. ItemOf has no such check, so
  // CopyPoster calls it only after this has passed.
  if (row < 0 || row >= view_.model->rowCount()) return false;
  const ResultRow& values = view_.model->rows()[size_t(row)].values;
  const QUrl url(QString::fromStdString(values.cell(Column::PromotionLink)).trimmed(),
                 QUrl::StrictMode);
  return url.isValid() && !url.host().isEmpty();
}

PostItem PosterCommands::ItemOf(int row) const {
  // The poster strikes the price before through when the product cost more.
  const TableRow& kept = view_.model->rows()[size_t(row)];
  return {kept.values, kept.mark.previous_price, kept.mark.lowest_price};
}

QString PosterCommands::PickFolder(const QString& key, const QString& title, const char* name) {
  QFileDialog dialog(view_.table->window(), title);
  dialog.setObjectName(QString::fromLatin1(name));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  const auto stored = ProgramSettings();
  const QString kept = stored->value(key).toString();
  // A kept folder that has since been removed gives way to the home folder.
  dialog.setDirectory(!kept.isEmpty() && QFileInfo(kept).isDir() ? kept : QDir::homePath());
  if (!view_.dialogs->ExecSaveDialog(dialog)) return {};
  const QStringList chosen = dialog.selectedFiles();
  // Leaves before the setting is written, so a cancelled dialog keeps the earlier folder.
  if (chosen.isEmpty() || chosen.front().isEmpty()) return {};
  const QString folder = QFileInfo(chosen.front()).absoluteFilePath();
  stored->setValue(key, folder);
  stored->sync();
  return folder;
}

void PosterCommands::Progress(const QString& what, size_t done, size_t total) {
  // Multiplied before dividing, as these are whole numbers: 3 of 12 gives a quarter of kScale,
  // while 3 / 12 first would give 0. A total of 0 is caught to avoid dividing by it.
  overlay_->Show(QStringLiteral("%1 %2/%3").arg(what).arg(done).arg(total),
                 total == 0 ? 0 : int(done * RunProgress::kScale / total));
}

void PosterCommands::SavePictures() {
  if (Occupied()) return;
  const QList<int> rows = view_.selected_rows();
  if (rows.isEmpty()) return;
  std::vector<PictureToSave> pictures;
  // The cells are copied on the window's thread, before the dialog opens, so the job's thread
  // never reads the model.
  for (int row : rows) {
    const TableRow& kept = view_.model->rows()[size_t(row)];
    bool numbered = false;
    // A blank or non-numeric sequence leaves `numbered` false, and the model row counted from 1 is
    // used instead: row 4 gives 5, hence "0005".
    const size_t sequence = QString::fromStdString(kept.values.Sequence).toULongLong(&numbered);
    pictures.push_back(
        {numbered ? sequence : size_t(row) + 1, kept.item_id, kept.values.cell(Column::Picture)});
  }
  const QString folder =
      PickFolder(kPictureFolderKey, U("选择保存图片的文件夹"), "pictureFolderDialog");
  if (folder.isEmpty()) return;
  job_text_ = U("正在保存图片");
  Progress(job_text_, 0, pictures.size());
  job_->Start(
      [this, pictures = std::move(pictures), folder](PictureJob::Context& job) {
        // The qualified name is needed, since the member function of the same name hides the free
        // one.
        const SavedPictures saved = ovrindle::SavePictures(job.engine, job.client, pictures, folder,
                                                           job.progress, job.stop);
        // A stopped saving is reported too, since files already written remain. This closure runs
        // on the window's thread, where dialogs may be opened.
        return [this, saved] {
          view_.dialogs->Inform(view_.table->window(), U("保存图片"), SavedPicturesText(saved));
        };
      },
      LoadRunOptions(*ProgramSettings()));
}

void PosterCommands::CopyPictureAndText() {
  if (Occupied()) return;
  const int row = CurrentRow();
  if (!HasLink(row)) return;
  // The text is made before the job starts, so it holds the row as it was when the command was
  // chosen.
  const ChatText chat = RowsAsChatText(*view_.model, {row}, LoadChatTemplate(*ProgramSettings()));
  const std::string url = view_.model->rows()[size_t(row)].values.cell(Column::Picture);
  job_text_ = U("正在获取图片");
  Progress(job_text_, 0, 1);
  job_->Start(
      [this, url, text = chat.text](PictureJob::Context& job) -> std::function<void()> {
        const FetchedPicture picture = FetchPicture(job.engine, job.client, url, job.stop);
        // With no closure to run, the clipboard keeps what it had; the job still emits finished,
        // which hides the progress.
        if (job.stop) return nullptr;
        QImage image = Decoded(picture);
        return [this, picture, image, text] {
          // The clipboard takes ownership of the released data.
          QGuiApplication::clipboard()->setMimeData(PictureAndText(picture, image, text).release());
          // The text went without its picture: the user hears why.
          if (image.isNull())
            view_.dialogs->Inform(
                view_.table->window(), U("复制图文"),
                U("图片未能获取：%1，只复制了文字")
                    .arg(picture.failure.isEmpty() ? U("不是能显示的图片") : picture.failure));
        };
      },
      LoadRunOptions(*ProgramSettings()));
}

void PosterCommands::CopyPoster() {
  if (Occupied()) return;
  const int row = CurrentRow();
  if (!HasLink(row)) return;
  const PostItem item = ItemOf(row);
  // Read once on the window's thread and copied into the job, so a later change of the settings
  // does not reach a poster under way.
  const PosterLayout layout = LoadPosterLayout(*ProgramSettings());
  job_text_ = U("正在生成海报");
  Progress(job_text_, 0, 1);
  job_->Start(
      [this, item, layout](PictureJob::Context& job) -> std::function<void()> {
        const FetchedPicture picture =
            FetchPicture(job.engine, job.client, item.row.cell(Column::Picture), job.stop);
        if (job.stop) return nullptr;
        // After a failed fetch the bytes are empty, and the poster is drawn all the same.
        const QImage poster = DrawPoster(item, picture.bytes, layout);
        return [this, poster, failure = picture.failure] {
          QGuiApplication::clipboard()->setImage(poster);
          // The poster went with a placeholder for its picture: the user hears why.
          if (!failure.isEmpty())
            view_.dialogs->Inform(view_.table->window(), U("复制海报"),
                                  U("图片未能获取：%1，海报中用了占位图").arg(failure));
        };
      },
      LoadRunOptions(*ProgramSettings()));
}

void PosterCommands::GeneratePosters() {
  if (Occupied()) return;
  const QList<int> rows = view_.selected_rows();
  if (rows.isEmpty()) return;
  std::vector<PosterJob> posters;
  for (int row : rows) {
    const TableRow& kept = view_.model->rows()[size_t(row)];
    posters.push_back({ItemOf(row), kept.item_id, kept.values.cell(Column::Picture)});
  }
  const QString folder =
      PickFolder(kPosterFolderKey, U("选择保存海报的文件夹"), "posterFolderDialog");
  if (folder.isEmpty()) return;
  WritePostersInto(std::move(posters), folder, LoadRunOptions(*ProgramSettings()),
                   [this](const QString& text) {
                     view_.dialogs->Inform(view_.table->window(), U("生成海报"), text);
                   });
}

void PosterCommands::WritePostersInto(std::vector<PosterJob> posters, const QString& folder,
                                      const RunOptions& options,
                                      std::function<void(const QString&)> done) {
  // The call repeats itself after the running job's end and checks again. With two calls waiting,
  // the first starts its job and the second finds it running and waits once more.
  if (job_->Running()) {
    // Once the job running has ended: the rows are copies and wait unchanged.
    connect(
        job_, &PictureJob::finished, this,
        [this, posters = std::move(posters), folder, options, done = std::move(done)]() mutable {
          WritePostersInto(std::move(posters), folder, options, std::move(done));
        },
        Qt::SingleShotConnection);
    return;
  }
  const PosterLayout layout = LoadPosterLayout(*ProgramSettings());
  job_text_ = U("正在生成海报");
  Progress(job_text_, 0, posters.size());
  // The work uses only the job's progress and stop flag; the job's own engine and client stay
  // idle.
  job_->Start(
      [posters = std::move(posters), folder, layout, options,
       done = std::move(done)](PictureJob::Context& job) {
        // The posters' pictures come several at once, on an engine of the batch's own with
        // the run's tries again and rate.
        PictureFetch fetch;
        fetch.retries = options.retries;
        fetch.rate = options.rate;
        const PosterCount count = WritePosters(fetch, posters, folder.toStdString(), layout,
                                               options.parallel, job.progress, &job.stop);
        // Read as the work ends, so a stop asked for later does not alter the message.
        const bool stopped = job.stop.load();
        return std::function<void()>([count, stopped, done] {
          QString text = QString::fromStdString(PosterCountText(count));
          if (stopped) text = U("已停止。") + text;
          if (!count.error.empty()) text += u'\n' + QString::fromStdString(count.error);
          done(text);
        });
      },
      options);
}

}  // namespace ovrindle
