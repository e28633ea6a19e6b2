#pragma once

#include "ReplyText.h"
#include "TextSearch.h"

#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class LogPane;
class QCheckBox;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QThread;
class QTimer;
class QToolButton;

// The JSON page: the log pane, a find bar (Ctrl+F within the page; Enter or F3 finds the next
// match, Shift+Enter or Shift+F3 the previous one, Esc closes it) and "Pretty", which shows the
// reply held laid out for reading in a pane of its own. The log pane itself is never changed by
// either, so switching Pretty off shows it exactly as it was.
class JsonPage : public QWidget {
    Q_OBJECT
public:
    explicit JsonPage(QWidget* parent = nullptr);
    ~JsonPage() override;

    LogPane* pane() const { return pane_; }
    LogPane* prettyPane() const { return pretty_; }
    // The pane on show: the log pane, or the laid-out reply while Pretty is on.
    LogPane* shownPane() const;

    // Where Pretty takes the reply from.
    void setReplySource(std::function<ReplyText()> source) { replySource_ = std::move(source); }
    // Pretty is offered only while a reply is held; a reply that goes takes the Pretty view with it.
    void setReplyHeld(bool held);
    bool pretty() const;
    void setPretty(bool on);
    // Whether the laid-out reply is still being made (a large reply is laid out on a worker thread).
    bool prettyPending() const { return indentThread_ != nullptr; }

    void openFind();
    void closeFind();
    void findNext();
    void findPrevious();
    bool searching() const { return search_.has_value(); }

    QWidget* findBar() const { return findBar_; }
    QLineEdit* findEdit() const { return findEdit_; }
    QLabel* findStatus() const { return findStatus_; }
    QCheckBox* prettyToggle() const { return prettyToggle_; }

    // Replies up to this size are laid out at once, larger ones on a thread.
    static constexpr qsizetype kIndentAtOnceChars = 1'000'000;
    // How long one slice of a search may keep the window.
    static constexpr int kSearchSliceMs = 15;

signals:
    // A search has ended, found or not.
    void SearchEnded(bool found);
    // The laid-out reply is on show.
    void prettyShown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildFindBar();
    void startSearch(bool backward, bool fromMatch);
    void searchSlice();
    void endSearch(bool found, const QString& status);
    void stopIndenting();
    void showPretty(std::vector<QString> lines);

    LogPane* pane_ = nullptr;
    LogPane* pretty_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QWidget* findBar_ = nullptr;
    QToolButton* findButton_ = nullptr;
    QLineEdit* findEdit_ = nullptr;
    QLabel* findStatus_ = nullptr;
    QCheckBox* prettyToggle_ = nullptr;
    QTimer* searchTimer_ = nullptr;
    std::optional<TextSearch> search_;
    LogPane* searchPane_ = nullptr;
    quint64 searchRevision_ = 0;
    std::function<ReplyText()> replySource_;
    std::unique_ptr<QThread> indentThread_;
    std::shared_ptr<std::atomic<bool>> indentCancel_;
};
