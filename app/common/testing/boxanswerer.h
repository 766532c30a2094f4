// Answers the program's own boxes (mboxfrm) as they come up, while the
// command that asked waits in the box: for tests that act as the user does
// while a question stands. Header only; the test links the controls.
#pragma once

#include "mboxfrm.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

namespace mirla::testing {

class BoxAnswerer {
public:
    // answer gets each new box and how many came before it, for as long as
    // this lives.
    explicit BoxAnswerer(std::function<void(mboxfrm*, int)> answer) : answer_(std::move(answer))
    {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<mboxfrm*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || box == last_)
                return;
            last_ = box;
            answer_(box, count_++);
        });
        timer_.start();
    }

    enum class Answer { Yes, No, Ok, Escape, CloseBox };
    // The answer given as the user gives it: a click on the button, Escape,
    // or the window manager's close box.
    static void give(mboxfrm* box, Answer answer)
    {
        const auto click = [box](const char* name) {
            if (auto* button = box->findChild<QPushButton*>(QString::fromLatin1(name)))
                QTest::mouseClick(button, Qt::LeftButton);
        };
        switch (answer) {
        case Answer::Yes:
            click("Yes_but");
            break;
        case Answer::No:
            click("No_but");
            break;
        case Answer::Ok:
            click("OK_but");
            break;
        case Answer::Escape:
            QTest::keyClick(box, Qt::Key_Escape);
            break;
        case Answer::CloseBox:
            box->close();
            break;
        }
    }

private:
    std::function<void(mboxfrm*, int)> answer_;
    QTimer timer_;
    QPointer<mboxfrm> last_;
    int count_ = 0;
};

} // namespace mirla::testing
