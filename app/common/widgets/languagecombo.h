// The language functions' list over a QComboBox (item data in Qt::UserRole).
#pragma once

#include "common/language.h"

#include <QComboBox>

namespace mirla {

class ComboLanguageList : public modLanguage::LanguageList {
public:
    explicit ComboLanguageList(QComboBox* box) : box_(box) { }
    void clear() override { box_->clear(); }
    void addItem(const QString& text, int itemData) override { box_->addItem(text, itemData); }
    int count() const override { return box_->count(); }
    int itemData(int index) const override { return box_->itemData(index).toInt(); }
    void setCurrentIndex(int index) override { box_->setCurrentIndex(index); }

private:
    QComboBox* box_;
};

} // namespace mirla
