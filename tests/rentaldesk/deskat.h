#pragma once
// A desk session driven without a window, for the posting tests: the
// operator at it and the session with a member loaded.

#include "deskfixture.h"
#include "rentaldesk/desksession.h"

#include <QList>
#include <QStringList>

#include <optional>

namespace desktest {

// The operator at a desk session: told things, answering every question No
// and confirming a borrow by collecting what must be recharged.
class Counter : public rentaldesk::DeskOperator {
public:
    void Tell(const QString& text, const QString&, Icon) override { told << text; }
    bool Ask(const QString&, const QString&) override { return false; }
    std::optional<double> ConfirmBorrow(const rentaldesk::ConfirmAmounts& amounts) override {
        confirmations << amounts;
        return vx::Round2(amounts.recharge);
    }
    QStringList told;
    QList<rentaldesk::ConfirmAmounts> confirmations;
};

// A desk session on the fixture's database with a member loaded.
struct DeskAt {
    DeskAt(const Fixture& f, rentaldesk::DeskMode mode, const QString& member) : session(state) {
        vx::Shared().dbPath = f.db.path();
        vx::Shared().dbPassword = f.db.password();
        session.SetOperator(&counter);
        loaded =
            session.StartUp() && session.SetMode(mode) && session.LookupMember(member) == rentaldesk::Outcome::Loaded;
    }
    rentaldesk::DeskState state;
    rentaldesk::DeskSession session;
    Counter counter;
    bool loaded = false;
};

} // namespace desktest
