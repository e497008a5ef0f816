#include "video_engine/driver_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QThread>
#include <QVBoxLayout>

#include <cstdlib>
#include <functional>
#include <vector>

namespace plx::engine {

namespace {

constexpr auto kPatternItem = "pattern";
constexpr auto kNoneItem = "none";

QString sizeText(uint32_t width, uint32_t height) { return QStringLiteral("%1 x %2").arg(width).arg(height); }

// The interval is seconds a frame, so the rate is its inverse. A whole rate is shown without
// decimals: 1/30 gives 30, 1001/30000 gives 29.97.
QString rateText(const FrameInterval& i) {
    const double fps = double(i.denominator) / double(i.numerator);
    if (i.denominator % i.numerator == 0) return QStringLiteral("%1 frames a second").arg(i.denominator / i.numerator);
    return QStringLiteral("%1 frames a second").arg(fps, 0, 'f', 2);
}

QString formatText(const PixelFormatInfo& f) {
    const QString code = QString::fromStdString(fourccText(f.fourcc));
    const QString description = QString::fromStdString(f.description);
    return description.isEmpty() || description == code ? code : QStringLiteral("%1 (%2)").arg(description, code);
}

// A variable set to an empty string counts as not set.
bool overridden() {
    const char* source = std::getenv("PLXENG_SOURCE");
    const char* device = std::getenv("PLXENG_DEVICE");
    return (source && *source) || (device && *device);
}

// Lets the dialogs run only where Qt Widgets can: in a QApplication, on its thread.
QWidget* dialogParent(bool& usable) {
    // The cast also fails for a QCoreApplication or QGuiApplication, where no widget may be
    // created, and for no application at all. A null parent alone does not mean unusable, as there
    // may be no active window; hence the separate flag.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    usable = app && QThread::currentThread() == app->thread();
    return usable ? QApplication::activeWindow() : nullptr;
}

// Three lists that depend on each other: the pixel format decides the sizes and the size decides
// the rates. Items keep the order of formats_ and its nested lists, so a list index leads straight
// back to the entry. The format list has one extra item at the front, the automatic one.
class FormatDialog {
public:
    FormatDialog(EngineContext& engine, QDialog& dialog) : engine_(engine), dialog_(dialog) {
        dialog.setWindowTitle(QStringLiteral("Video Format"));
        auto* layout = new QVBoxLayout(&dialog);
        auto* form = new QFormLayout;
        format_ = new QComboBox(&dialog);
        format_->setObjectName("pixelFormat");
        size_ = new QComboBox(&dialog);
        size_->setObjectName("frameSize");
        rate_ = new QComboBox(&dialog);
        rate_->setObjectName("frameRate");
        form->addRow(QStringLiteral("Pixel format:"), format_);
        form->addRow(QStringLiteral("Frame size:"), size_);
        form->addRow(QStringLiteral("Frame rate:"), rate_);
        auto* group = new QGroupBox(QStringLiteral("Camera format"), &dialog);
        group->setLayout(form);
        layout->addWidget(group);
        note_ = new QLabel(&dialog);
        note_->setObjectName("note");
        note_->setWordWrap(true);
        layout->addWidget(note_);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        buttons->setObjectName("buttons");
        layout->addWidget(buttons);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [this] { accept(); });
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

        formats_ = engine.cameraFormats();
        const CaptureFormat current = engine.format();
        if (engine.cameraPath().empty() || formats_.empty()) {
            if (engine.source().kind == SourceKind::Pattern)
                note_->setText(QStringLiteral("The test pattern has one format: 160 x 120 pixels, 24-bit colour."));
            else if (engine.cameraPath().empty())
                note_->setText(QStringLiteral("No camera to set up."));
            else
                note_->setText(QStringLiteral("The camera lists no formats to choose from; it captures as it is."));
            // With nothing to choose from the lists stay disabled, and accept() takes the disabled
            // format list as a sign to leave the stored format alone.
            for (QComboBox* c : {format_, size_, rate_}) c->setEnabled(false);
            return;
        }
        note_->setText(QStringLiteral("Parlix sends pictures of 160 x 120 pixels; the camera's picture is scaled to that size."));
        format_->addItem(QStringLiteral("Automatic (160 x 120, 24-bit colour)"), 0u);
        int selected = 0;
        for (std::size_t i = 0; i < formats_.size(); ++i) {
            format_->addItem(formatText(formats_[i]), formats_[i].fourcc);
            // Item 0 is the automatic choice, so formats_[0] is item 1. A stored format the camera
            // does not list leaves the automatic item selected.
            if (formats_[i].fourcc == current.pixelFormat) selected = int(i) + 1;
        }
        // A change by the user passes an empty format down, so that the new lists fall back to
        // their defaults rather than to the stored size and rate.
        QObject::connect(format_, &QComboBox::currentIndexChanged, &dialog, [this](int) { fillSizes({}); });
        QObject::connect(size_, &QComboBox::currentIndexChanged, &dialog, [this](int) { fillRates({}); });
        {
            QSignalBlocker block(format_);
            format_->setCurrentIndex(selected);
        }
        fillSizes(current);
    }

private:
    // Null stands for the automatic item (index 0 gives i = -1) and also for an empty list (index
    // -1).
    const PixelFormatInfo* pixelFormat() const {
        const int i = format_->currentIndex() - 1;
        return i >= 0 && std::size_t(i) < formats_.size() ? &formats_[std::size_t(i)] : nullptr;
    }
    const FrameSize* frameSize() const {
        const PixelFormatInfo* f = pixelFormat();
        const int i = size_->currentIndex();
        return f && i >= 0 && std::size_t(i) < f->sizes.size() ? &f->sizes[std::size_t(i)] : nullptr;
    }

    void fillSizes(const CaptureFormat& current) {
        // Blocked throughout, as clear() and the first addItem() move the current index;
        // fillRates() is therefore called by hand at the end, once.
        QSignalBlocker block(size_);
        size_->clear();
        const PixelFormatInfo* f = pixelFormat();
        size_->setEnabled(f != nullptr);
        if (!f) size_->addItem(sizeText(160, 120));  // what libv4l2 is asked for
        if (f) {
            int selected = 0, best = -1;
            for (std::size_t i = 0; i < f->sizes.size(); ++i) {
                const FrameSize& s = f->sizes[i];
                size_->addItem(sizeText(s.width, s.height));
                if (s.width == current.width && s.height == current.height) selected = int(i);
                // Without a stored size, the smallest at least 160 x 120 keeps the work small.
                const bool bigEnough = s.width >= 160 && s.height >= 120;
                // The areas are computed in 64 bits so that large sizes do not overflow. Of 640 x
                // 480, 320 x 240 and 128 x 96 the choice is 320 x 240: 76800 pixels against
                // 307200, and the last is too small. With none big enough best stays -1 and the
                // first size is taken.
                if (bigEnough && (best < 0 || uint64_t(s.width) * s.height <
                                                  uint64_t(f->sizes[std::size_t(best)].width) * f->sizes[std::size_t(best)].height))
                    best = int(i);
            }
            size_->setCurrentIndex(current.chosen() ? selected : std::max(best, 0));
        }
        fillRates(current);
    }

    void fillRates(const CaptureFormat& current) {
        rate_->clear();
        const FrameSize* s = frameSize();
        rate_->setEnabled(s && !s->intervals.empty());
        if (!s || s->intervals.empty()) {
            rate_->addItem(QStringLiteral("As the camera gives them"));
            return;
        }
        int selected = 0;
        for (std::size_t i = 0; i < s->intervals.size(); ++i) {
            const FrameInterval& v = s->intervals[i];
            rate_->addItem(rateText(v));
            if (v.numerator == current.intervalNumerator && v.denominator == current.intervalDenominator) selected = int(i);
        }
        rate_->setCurrentIndex(selected);
    }

    void accept() {
        CaptureFormat chosen;
        const PixelFormatInfo* f = pixelFormat();
        const FrameSize* s = frameSize();
        if (f && s) {
            chosen.pixelFormat = f->fourcc;
            chosen.width = s->width;
            chosen.height = s->height;
            const int r = rate_->currentIndex();
            // A size without intervals has one placeholder item at index 0, which this check turns
            // away; the interval then stays unset and the camera keeps its own rate.
            if (r >= 0 && std::size_t(r) < s->intervals.size()) {
                chosen.intervalNumerator = s->intervals[std::size_t(r)].numerator;
                chosen.intervalDenominator = s->intervals[std::size_t(r)].denominator;
            }
        }
        if (format_->isEnabled() && !(chosen == engine_.format())) engine_.chooseFormat(chosen);
        dialog_.accept();
    }

    EngineContext& engine_;
    QDialog& dialog_;
    QComboBox *format_, *size_, *rate_;
    QLabel* note_;
    std::vector<PixelFormatInfo> formats_;
};

class SourceDialog {
public:
    SourceDialog(EngineContext& engine, QDialog& dialog) : engine_(engine), dialog_(dialog) {
        dialog.setWindowTitle(QStringLiteral("Video Source"));
        auto* layout = new QVBoxLayout(&dialog);
        auto* pick = new QFormLayout;
        camera_ = new QComboBox(&dialog);
        camera_->setObjectName("camera");
        pick->addRow(QStringLiteral("Camera:"), camera_);
        layout->addLayout(pick);
        if (overridden()) {
            auto* note = new QLabel(
                QStringLiteral("Parlix was started with a video source of its own; a choice made here replaces it."),
                &dialog);
            note->setObjectName("note");
            note->setWordWrap(true);
            layout->addWidget(note);
        }
        auto* group = new QGroupBox(QStringLiteral("Camera controls"), &dialog);
        auto* groupLayout = new QVBoxLayout(group);
        scroll_ = new QScrollArea(group);
        scroll_->setWidgetResizable(true);
        scroll_->setFrameShape(QFrame::NoFrame);
        scroll_->viewport()->setAutoFillBackground(false);  // the group's own background shows
        groupLayout->addWidget(scroll_);
        layout->addWidget(group, 1);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
        buttons->setObjectName("buttons");
        defaults_ = buttons->addButton(QStringLiteral("Defaults"), QDialogButtonBox::ResetRole);
        defaults_->setObjectName("defaults");
        layout->addWidget(buttons);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::accept);
        QObject::connect(defaults_, &QPushButton::clicked, &dialog, [this] { restoreDefaults(); });

        const SourceChoice current = engine.source();
        const std::string path = engine.cameraPath();
        int selected = -1;
        for (const CameraEntry& c : engine.cameras()) {
            camera_->addItem(QStringLiteral("%1 (%2)").arg(QString::fromStdString(c.name), QString::fromStdString(c.path)),
                             QString::fromStdString(c.path));
            if (c.path == path) selected = camera_->count() - 1;
        }
        camera_->addItem(QStringLiteral("Parlix Test Pattern"), QString::fromLatin1(kPatternItem));
        if (current.kind == SourceKind::Pattern) selected = camera_->count() - 1;
        camera_->addItem(QStringLiteral("None"), QString::fromLatin1(kNoneItem));
        if (current.kind == SourceKind::None) selected = camera_->count() - 1;
        camera_->setCurrentIndex(std::max(selected, 0));
        if (selected < 0 && current.kind == SourceKind::Camera && !path.empty()) {
            // The stored camera is not there now: show it, so choosing it again is possible.
            camera_->insertItem(0, QStringLiteral("%1 (not connected)").arg(QString::fromStdString(path)),
                                QString::fromStdString(path));
            camera_->setCurrentIndex(0);
        }
        QObject::connect(camera_, &QComboBox::currentIndexChanged, &dialog, [this](int) { chooseCamera(); });
        fillControls();
        dialog.resize(dialog.sizeHint().expandedTo(QSize(420, 380)));
    }

private:
    // Holds plain pointers: the panel owns the widgets, so a row must not be used after its panel
    // is gone.
    struct Row {
        ControlInfo info;
        QWidget* widget = nullptr;
        // For a check box or a menu the caller must block the signals; the slider's version does
        // so itself.
        std::function<void(int32_t)> show;  // shows a value without applying it
    };

    void chooseCamera() {
        const QString item = camera_->currentData().toString();
        SourceChoice choice;
        if (item == kPatternItem)
            choice.kind = SourceKind::Pattern;
        else if (item == kNoneItem)
            choice.kind = SourceKind::None;
        else
            choice.device = item.toStdString();
        engine_.chooseSource(choice);
        fillControls();
    }

    void apply(uint32_t id, int32_t value, bool mode) {
        engine_.setControl(id, value);
        if (mode) refreshStates();
    }

    // An automatic mode switched on or off (a check box or a menu) makes other controls
    // inactive or active.
    void refreshStates() {
        // Read afresh and matched by id. Only the enabled state is taken over; the values shown
        // stay as they are.
        const std::vector<ControlInfo> now = engine_.cameraControls();
        for (Row& row : rows_)
            for (const ControlInfo& c : now)
                if (c.id == row.info.id) row.widget->setEnabled(!c.readOnly && !c.inactive);
    }

    void fillControls() {
        // Dropped before the old panel is deleted below, since the rows point into it. This method
        // is called from the constructor and the source list, not from a widget on that panel,
        // which must not be deleted inside its own signal.
        rows_.clear();
        auto* panel = new QWidget;
        auto* form = new QFormLayout(panel);
        for (const ControlInfo& c : engine_.cameraControls()) {
            if (c.type == V4L2_CTRL_TYPE_BUTTON) continue;  // an action, nothing to set or keep
            Row row{c, nullptr, {}};
            const uint32_t id = c.id;
            const QString name = QString::fromStdString(c.name);
            if (c.type == V4L2_CTRL_TYPE_BOOLEAN) {
                auto* box = new QCheckBox(panel);
                box->setChecked(c.value != 0);
                // Connected after the value is set, here and for the other kinds below, or opening
                // the dialog would write values back to the camera.
                QObject::connect(box, &QCheckBox::toggled, panel, [this, id](bool on) { apply(id, on ? 1 : 0, true); });
                row.widget = box;
                row.show = [box](int32_t v) { box->setChecked(v != 0); };
            } else if (c.type == V4L2_CTRL_TYPE_MENU || c.type == V4L2_CTRL_TYPE_INTEGER_MENU) {
                auto* menu = new QComboBox(panel);
                // A camera may skip menu indexes, so each item carries its own. With indexes 1 and
                // 3 the second item is at position 1 but applies 3.
                for (const ControlMenuItem& m : c.menu) menu->addItem(QString::fromStdString(m.name), qlonglong(m.index));
                menu->setCurrentIndex(std::max(0, menu->findData(qlonglong(c.value))));
                QObject::connect(menu, &QComboBox::currentIndexChanged, panel,
                                 [this, id, menu](int) { apply(id, int32_t(menu->currentData().toLongLong()), true); });
                row.widget = menu;
                row.show = [menu](int32_t v) { menu->setCurrentIndex(std::max(0, menu->findData(qlonglong(v)))); };
            } else {
                auto* holder = new QWidget(panel);
                auto* line = new QHBoxLayout(holder);
                line->setContentsMargins(0, 0, 0, 0);
                auto* slider = new QSlider(Qt::Horizontal, holder);
                // The limits come in 64 bits and a slider holds int, so they are cut to the 32-bit
                // range.
                slider->setRange(int(std::max<int64_t>(c.minimum, INT32_MIN)), int(std::min<int64_t>(c.maximum, INT32_MAX)));
                slider->setSingleStep(int(std::max<int64_t>(c.step, 1)));
                // A tenth of the range, but no less than one step: 0 to 255 by 1 gives 25, and 0
                // to 5 by 1 gives 1 instead of 0.
                slider->setPageStep(int(std::max<int64_t>(c.step, (c.maximum - c.minimum) / 10)));
                slider->setValue(c.value);
                auto* value = new QLabel(QString::number(c.value), holder);
                value->setMinimumWidth(value->fontMetrics().horizontalAdvance(QStringLiteral("-00000")));
                value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
                line->addWidget(slider, 1);
                line->addWidget(value);
                QObject::connect(slider, &QSlider::valueChanged, holder, [this, id, value](int v) {
                    value->setText(QString::number(v));
                    apply(id, v, false);  // a level switches no other control on or off
                });
                row.widget = holder;
                // The slider and, further down, its holder get the same name, so a search by name
                // must also give the type. The id is written as eight hex digits: 0x00980900 gives
                // control_00980900.
                slider->setObjectName(QStringLiteral("control_%1").arg(id, 8, 16, QChar('0')));
                row.show = [slider, value](int32_t v) {
                    // The block also silences the handler that updates the label, hence the
                    // explicit setText().
                    QSignalBlocker block(slider);
                    slider->setValue(v);
                    value->setText(QString::number(v));
                };
            }
            if (row.widget->objectName().isEmpty())
                row.widget->setObjectName(QStringLiteral("control_%1").arg(id, 8, 16, QChar('0')));
            row.widget->setEnabled(!c.readOnly && !c.inactive);
            auto* label = new QLabel(name + ':', panel);
            label->setTextFormat(Qt::PlainText);  // names come from the device
            form->addRow(label, row.widget);
            rows_.push_back(std::move(row));
        }
        if (rows_.empty()) {
            auto* none = new QLabel(engine_.source().kind == SourceKind::Pattern ? QStringLiteral("The test pattern has no controls.")
                                                                                  : QStringLiteral("This camera has no controls."),
                                    panel);
            form->addRow(none);
        }
        scroll_->setWidget(panel);  // the old panel goes with its widgets
        panel->setAutoFillBackground(false);  // setWidget turns it on; the group's background shows
        defaults_->setEnabled(!rows_.empty());
    }

    void restoreDefaults() {
        for (Row& row : rows_) {
            // Inactive controls are still sent their default; only read-only ones are left out.
            if (row.info.readOnly) continue;
            const int32_t value = int32_t(row.info.defaultValue);
            engine_.setControl(row.info.id, value);
            // The value has been sent already; without the block a check box or menu would send it
            // again through apply() and reread the states for each row. Signals of child objects
            // are blocked as well, since blocking a holder does not reach the slider in it.
            QSignalBlocker block(row.widget);
            for (QObject* child : row.widget->findChildren<QObject*>()) child->blockSignals(true);
            row.show(value);
            for (QObject* child : row.widget->findChildren<QObject*>()) child->blockSignals(false);
        }
        refreshStates();
    }

    EngineContext& engine_;
    QDialog& dialog_;
    QComboBox* camera_;
    QScrollArea* scroll_;
    QPushButton* defaults_;
    std::vector<Row> rows_;
};

template <typename Content>
std::unique_ptr<QDialog> makeDialog(EngineContext& engine, QWidget* parent) {
    auto dialog = std::make_unique<QDialog>(parent);
    // The content lives as long as the dialog and goes with it.
    auto content = std::make_shared<Content>(engine, *dialog);
    // The lambda's copy of the pointer is the one that stays after the return, so the handlers
    // that captured the content still find it; the destroyed signal then drops it.
    QObject::connect(dialog.get(), &QObject::destroyed, [content]() mutable { content.reset(); });
    return dialog;
}

// Answers 1 once the dialog was shown, whichever button closed it, and 0 when it could not run.
// exec() runs an event loop of its own, so this returns only after the dialog closes.
int runModal(EngineContext& engine, std::unique_ptr<QDialog> (*make)(EngineContext&, QWidget*)) {
    bool usable = false;
    QWidget* parent = dialogParent(usable);
    if (!usable) return 0;
    std::unique_ptr<QDialog> dialog = make(engine, parent);
    dialog->setModal(true);
    dialog->exec();
    return 1;
}

}  // namespace

// Hands over a dialog that is filled but not yet shown; the caller owns it.
std::unique_ptr<QDialog> makeFormatDialog(EngineContext& engine, QWidget* parent) {
    return makeDialog<FormatDialog>(engine, parent);
}

std::unique_ptr<QDialog> makeSourceDialog(EngineContext& engine, QWidget* parent) {
    return makeDialog<SourceDialog>(engine, parent);
}

DriverDialogs qtDriverDialogs() {
    return {[](EngineContext& e) { return runModal(e, &makeFormatDialog); },
            [](EngineContext& e) { return runModal(e, &makeSourceDialog); }};
}

}  // namespace plx::engine
