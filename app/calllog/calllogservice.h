// The call log as the common services reach it (mirla::CallLogServices):
// start-up installs ServiceImpl() as mirla::Services().callLog. The main
// window sets listFor, which names the call list behind its list widget, so
// that marking a number's calls seen can refill that list.
//
// Thread: user-interface thread.
#pragma once

#include "calllist.h"

#include "common/services.h"

#include <functional>

namespace mirla::calllog {

class CallLogService final : public mirla::CallLogServices {
public:
    std::function<CallListView*(QObject* listView)> listFor;

    int saveEntry() override;
    int saveEntryEndedAt(double end) override;
    bool holdsEntryEndedAt(double end) override;
    std::int32_t recordCount() override;
    bool openAgain() override;
    bool beingWritten() override;
    void newRecordings(QVector<std::int32_t>& records, double firstDay, double end) override;
    QString recordingFile(std::int32_t record) override;
    void numberOf(std::int32_t record, QString& msn, QString& number) override;
    void setSeen(std::int32_t record) override;
    // Without a list for the widget nothing is marked: the list names the
    // records to look at.
    void numberSeen(const QString& number, QObject* listView) override;
};

CallLogService& ServiceImpl();

} // namespace mirla::calllog
