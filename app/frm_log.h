// frmLog: the Activity log window. Closing it by its close box only hides it; the program
// unloads it for real at exit, which saves the log.
#pragma once

#include <QWidget>

class QGroupBox;
class QListWidget;
class QPushButton;

namespace plx {

class ActivityLog;
class Prompter;

class FrmLog : public QWidget {
    Q_OBJECT
public:
    FrmLog(ActivityLog& log, Prompter& prompter, QWidget* parent = nullptr);

    // Exit-time unload: saves the log and closes. A failure of the save is reported to
    // `reportTo`, or by the window's own prompter when that is null.
    void unload(Prompter* reportTo = nullptr);
    bool unloaded() const { return unloaded_; }

    QGroupBox* fraActivity() const { return fraActivity_; }
    QListWidget* lstActivity() const { return lstActivity_; }
    QPushButton* cmdClear() const { return cmdClear_; }
    QPushButton* cmdClose() const { return cmdClose_; }
    QSize windowTwipsSize() const;
    void setWindowTwips(int widthTwips, int heightTwips);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void entryAdded();
    void clearLog();

    ActivityLog& log_;
    Prompter& prompter_;
    QGroupBox* fraActivity_ = nullptr;
    QListWidget* lstActivity_ = nullptr;
    QPushButton* cmdClear_ = nullptr;
    QPushButton* cmdClose_ = nullptr;
    bool unloaded_ = false;
};

}  // namespace plx
