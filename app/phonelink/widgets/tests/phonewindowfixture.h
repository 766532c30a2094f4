// The real phonebook window over the telephone link's book fixture: the
// window made and shown as the main window's menu shows it, and released
// with the wizard unbound after each test.
#pragma once

#include "frmbericht.h"
#include "frmphone.h"

#include <bookfixture.h>

namespace mirla::phonelink::test {

class PhoneWindowLink : public BookLink {
protected:
    void TearDown() override
    {
        link.setWizard({});
        mirla::phonebook::frmPhone::Release();
        mirla::phonebook::PhoneOpen = 0;
        BookLink::TearDown();
    }
    mirla::phonebook::frmPhone* openWindow()
    {
        mirla::phonebook::frmPhone* w = mirla::phonebook::frmPhone::Instance();
        w->ShowWindow();
        return w;
    }
};

} // namespace mirla::phonelink::test
