/*
 * The Qt skin of the updater's window: it builds the widgets at fixed positions, wires the
 * reporter, the Command and the FormBehaviour together, and carries out each FormSkin call on its
 * widgets. The construction order matters: the reporter needs the widgets, the Command needs the
 * reporter, and FormBehaviour needs the Command, while the exit callback and the timer reach
 * behaviour_ only once it exists. Qt events for show, click, close and the timer are handed to
 * FormBehaviour, which decides what happens.
 */
#include "ui/qt_main_form.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

#include "ui/window_texts.h"
#include "update/texts.h"
#include "zpq_version.h"

namespace Corvel {
namespace {

QFont arial(double points, bool bold) {
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

}  // namespace

MainForm::MainForm(const std::string& fileName) {
    InitializeComponent();
    // The icon theme has the installed icon in every size; the scalable file serves where no theme lists it.
    setWindowIcon(
        QIcon::fromTheme(QString::fromLatin1(applicationId), QIcon(QString::fromLatin1(installedIconFile))));
    // The exit callback runs later, on the window's thread, by which time behaviour_ has been set.
    reporter_ = std::make_unique<FormReporter>(*this, *updateText, *PB_Firm, [this] { behaviour_->exitRequested(); });
    // The one reporter serves as the status text, the progress bar and the main window.
    command = std::make_unique<Command>(*reporter_, *reporter_, *reporter_);
    command->fileName = fileName.empty() ? Texts::defaultImage : fileName;
    behaviour_ = std::make_unique<FormBehaviour>(static_cast<FormSkin&>(*this), *command);

    // Parented to the window, so Qt deletes it; it ticks only between followOperation(true) and
    // followOperation(false).
    operationWatch_ = new QTimer(this);
    operationWatch_->setInterval(50);
    QObject::connect(operationWatch_, &QTimer::timeout, this, [this] { behaviour_->followOperation(); });
}

// The shutdown releases an operation thread blocked in showMessage; the Command is then reset
// while the reporter and widgets it reports into still exist.
MainForm::~MainForm() {
    reporter_->shutdown();  // an operation waiting on a box must not wait for a window that is going
    command.reset();
}
void MainForm::InitializeComponent() {
    PB_Firm = new QProgressBar(this);
    B_Download = new QPushButton(this);
    label1 = new QLabel(this);
    updateText = new QTextEdit(this);

    PB_Firm->setObjectName(QStringLiteral("PB_Firm"));
    PB_Firm->setGeometry(0, 214, 466, 22);
    // A range of 0 .. 100 stands until the controller's first setMaximum.
    PB_Firm->setRange(0, 100);
    PB_Firm->setValue(0);
    PB_Firm->setTextVisible(false);

    B_Download->setObjectName(QStringLiteral("B_Download"));
    B_Download->setGeometry(148, 78, 166, 29);
    B_Download->setFont(arial(8.25, false));
    B_Download->setText(QString::fromLatin1(Texts::updateButton));
    QObject::connect(B_Download, &QPushButton::clicked, this, [this] { B_Download_Click(); });

    label1->setObjectName(QStringLiteral("label1"));
    label1->setFont(arial(12, true));
    label1->setText(QString::fromLatin1(Texts::heading));
    label1->setAttribute(Qt::WA_TranslucentBackground);
    label1->move(27, 25);
    label1->adjustSize();  // the label sizes itself to its text

    updateText->setObjectName(QStringLiteral("updateText"));
    updateText->setGeometry(29, 142, 405, 28);
    updateText->setFont(arial(12, false));
    updateText->setReadOnly(true);
    updateText->setFrameShape(QFrame::NoFrame);
    updateText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    updateText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    updateText->document()->setDocumentMargin(2);
    QPalette palette = updateText->palette();
    // The read-only status box takes the button colour as its base, so it has no white field of
    // its own.
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    updateText->setPalette(palette);

    QWidget::setTabOrder(PB_Firm, B_Download);
    QWidget::setTabOrder(B_Download, label1);
    QWidget::setTabOrder(label1, updateText);

    setObjectName(QStringLiteral("MainForm"));
    setFixedSize(466, 236);
    // A fixed size and no maximise hint keep the window at 466 by 236.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(QString::fromLatin1(Texts::windowTitle));
}

void MainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Runs on every show; FormBehaviour::load does its work only the first time.
    MainForm_Load();
}

void MainForm::MainForm_Load() {
    behaviour_->load();
}

void MainForm::B_Download_Click() {
    behaviour_->click();
}

void MainForm::closeEvent(QCloseEvent* event) {
    // An ignored close keeps the window open; the end then comes through quit once the operation
    // has stopped.
    if (behaviour_->closeRequested())
        event->accept();
    else
        event->ignore();
}

void MainForm::setStatus(const std::string& text) {
    updateText->setPlainText(QString::fromStdString(text));
}

void MainForm::repaintNow() {
    // QWidget::repaint paints at once, unlike update, which is what repaintNow promises.
    repaint();
}

void MainForm::enableUpdateButton(bool enabled) {
    B_Download->setEnabled(enabled);
}

bool MainForm::updateButtonEnabled() const {
    return B_Download->isEnabled();
}

void MainForm::focusUpdateButton() {
    B_Download->setFocus();
}

bool MainForm::askYesNo(const std::string& text, const std::string& caption) {
    // No is the default button, so Enter alone does not stop an update.
    return QMessageBox::warning(this, QString::fromStdString(caption), QString::fromStdString(text),
                                QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

void MainForm::hideWindow() {
    hide();
}

void MainForm::dropReports() {
    reporter_->shutdown();
}

void MainForm::followOperation(bool on) {
    if (on)
        operationWatch_->start();
    else
        operationWatch_->stop();
}

void MainForm::quit() {
    // Ends the application's event loop, so exec returns in whatever started it.
    QCoreApplication::quit();
}

}  // namespace Corvel
