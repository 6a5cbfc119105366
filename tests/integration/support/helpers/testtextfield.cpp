// A small X client for the desktop integration tests: one text field that reports its content on
// stdout and takes commands on stdin. Lines are percent-encoded UTF-8.
//   stdin:  "select <text>"  set the field to text and select all of it
//           "clip <text>"    own the clipboard with text and a small image
//           "clear"          empty the field
//           "complete <text>" set the field to text and open its list of completions for it
//                            (a popup that holds the keyboard, as a location bar's does)
//   stdout: "ready <pid>" once shown, "focused" when the field has the keyboard focus,
//           "text <text>" on every change, "clipped" after "clip", "popup shown" and
//           "popup hidden" as the list of completions opens and closes, and "done" once a
//           command has taken effect (after the "text" line it caused)
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QSocketNotifier>
#include <QUrl>

#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

void say(const QString& line) {
    std::cout << line.toStdString() << std::endl;
}

QString encoded(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// Tells when the list of completions opens and closes.
class PopupWatch : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            say("popup shown");
        else if (event->type() == QEvent::Hide)
            say("popup hidden");
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLineEdit field;
    field.setWindowTitle("Tavren test field");
    field.setMinimumWidth(400);
    QObject::connect(&field, &QLineEdit::textChanged,
                     [](const QString& text) { say("text " + encoded(text)); });

    QCompleter completer(QStringList{"apple", "apricot", "avocado", "banana"});
    PopupWatch popupWatch;
    completer.popup()->installEventFilter(&popupWatch);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        std::string line;
        if (!std::getline(std::cin, line)) {
            app.quit();
            return;
        }
        const QString command = QString::fromStdString(line);
        const QString argument = QUrl::fromPercentEncoding(command.section(' ', 1).toLatin1());
        if (command.startsWith("select ")) {
            field.setText(argument);
            field.selectAll();
        } else if (command.startsWith("clip ")) {
            auto* mime = new QMimeData;
            mime->setText(argument);
            QImage image(8, 8, QImage::Format_RGB32);
            image.fill(Qt::red);
            mime->setImageData(image);
            QApplication::clipboard()->setMimeData(mime);
            say("clipped");
        } else if (command == "clear") {
            field.clear();
        } else if (command.startsWith("complete ")) {
            field.setCompleter(&completer);
            field.setText(argument);
            completer.setCompletionPrefix(argument);
            completer.complete();
        }
        say("done");
    });

    QObject::connect(&app, &QApplication::focusChanged, [&field](QWidget*, QWidget* now) {
        if (now == &field)
            say("focused");
    });

    field.show();
    field.activateWindow();
    say(QString("ready %1").arg(QApplication::applicationPid()));
    return app.exec();
}
