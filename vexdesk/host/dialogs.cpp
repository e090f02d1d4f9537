/*
 * Shows message boxes and opens addresses, each through a replaceable hook or a Qt default. The
 * hooks are globals guarded by one mutex. Every public call copies its hook under the lock and
 * calls it after release, so a hook may call the setters itself without deadlock. Defaults post
 * their work to the application object's thread; show_message and ask_ok_cancel return at once,
 * while show_message_and_wait blocks until the box is closed.
 */
#include "dialogs.hpp"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>
#include <QUrl>
#include <mutex>

namespace host {

namespace {

// Guards both `provider` and `opener`.
std::mutex provider_mutex;
DialogProvider provider;
UrlOpener opener;

QMessageBox::Icon icon_of(MessageKind kind) {
  switch (kind) {
    case MessageKind::kWarning:
      return QMessageBox::Warning;
    case MessageKind::kError:
      return QMessageBox::Critical;
    case MessageKind::kInfo:
      break;
  }
  // kInfo and any value outside the enumeration both show the information icon.
  return QMessageBox::Information;
}

// Widgets live on the window's thread only.
void on_window_thread(std::function<void()> body) {
  QCoreApplication* app = QCoreApplication::instance();
  // With no application the body is dropped: no dialog shows and an ask's answer callback is never
  // called.
  if (app == nullptr) return;
  // Queued even when called on the window's thread, so the box appears on a later pass of the
  // event loop.
  QMetaObject::invokeMethod(app, std::move(body), Qt::QueuedConnection);
}

void default_message(const MessageDialog& dialog) {
  on_window_thread([dialog] {
    auto* box = new QMessageBox(icon_of(dialog.kind), QString::fromStdString(dialog.title),
                                QString::fromStdString(dialog.text), QMessageBox::Ok);
    // Nothing owns the heap box, so it deletes itself once closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
  });
}

void default_ask(const MessageDialog& dialog, std::function<void(bool)> on_answer) {
  on_window_thread([dialog, on_answer = std::move(on_answer)] {
    auto* box =
        new QMessageBox(icon_of(dialog.kind), QString::fromStdString(dialog.title),
                        QString::fromStdString(dialog.text), QMessageBox::Ok | QMessageBox::Cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // A message box is application-modal by default; the question leaves the window usable.
    box->setWindowModality(Qt::NonModal);
    // Any result other than Ok, Cancel included, answers false; the box as context ends the
    // connection when the box is deleted.
    QObject::connect(box, &QMessageBox::finished, box,
                     [on_answer](int result) { on_answer(result == QMessageBox::Ok); });
    box->show();
  });
}

// Modal on the window's thread; another thread waits until it has been closed there.
void default_message_and_wait(const MessageDialog& dialog) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return;
  // Captures the dialog by reference, which holds only because both paths below wait until the box
  // has closed.
  const auto show = [&dialog] {
    QMessageBox box(icon_of(dialog.kind), QString::fromStdString(dialog.title),
                    QString::fromStdString(dialog.text), QMessageBox::Ok);
    box.exec();
  };
  // On the window's own thread a blocking queued call would wait on itself, so the box runs
  // directly.
  if (app->thread() == QThread::currentThread()) {
    show();
  } else {
    QMetaObject::invokeMethod(app, show, Qt::BlockingQueuedConnection);
  }
}

}  // namespace

void set_dialog_provider(DialogProvider replacement) {
  std::lock_guard lock(provider_mutex);
  provider = std::move(replacement);
}

void show_message(const MessageDialog& dialog) {
  std::function<void(const MessageDialog&)> shown;
  {
    std::lock_guard lock(provider_mutex);
    shown = provider.message;
  }
  // Each member of the provider is checked on its own, so a provider may replace some dialogs and
  // leave the rest to the defaults.
  if (shown) {
    shown(dialog);
  } else {
    default_message(dialog);
  }
}

void ask_ok_cancel(const MessageDialog& dialog, std::function<void(bool ok)> on_answer) {
  std::function<void(const MessageDialog&, std::function<void(bool)>)> asked;
  {
    std::lock_guard lock(provider_mutex);
    asked = provider.ask_ok_cancel;
  }
  if (asked) {
    asked(dialog, std::move(on_answer));
  } else {
    default_ask(dialog, std::move(on_answer));
  }
}

void show_message_and_wait(const MessageDialog& dialog) {
  std::function<void(const MessageDialog&)> shown;
  {
    std::lock_guard lock(provider_mutex);
    shown = provider.message_and_wait;
  }
  if (shown) {
    shown(dialog);
  } else {
    default_message_and_wait(dialog);
  }
}

void set_url_opener(UrlOpener replacement) {
  std::lock_guard lock(provider_mutex);
  opener = std::move(replacement);
}

bool open_url(const std::string& url) {
  UrlOpener chosen;
  {
    std::lock_guard lock(provider_mutex);
    chosen = opener;
  }
  // A replacement decides the answer alone; otherwise the answer is whether Qt reports that the
  // address was opened.
  if (chosen) return chosen(url);
  return QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

}  // namespace host
