#pragma once
// "会员登记窗口": registers, changes, deletes and reports lost members (and
// takes the report back or gives a new card), books money onto and off
// their prepaid accounts, and closes an account by paying it back. A view over
// MemberSession: the window holds the fields, the session the member it
// works on and the rules.

#include "common/ui/noticebox.h"
#include "records/listrows.h"
#include "records/membersession.h"

#include <QWidget>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;

namespace vx::records {

class MemberWindow : public QWidget, private Prompter {
    Q_OBJECT
public:
    // `row` is the member list's chosen row (empty for none), `rowIndex`
    // its position; `list` is updated after a modify or delete.
    MemberWindow(DbConnection& connection, const QStringList& typeNames, const QStringList& row, int rowIndex,
                 const ListRows& list, QWidget* parent = nullptr);
    ~MemberWindow() override;

    QString currentRecordId() const { return m_session.currentRecordId; }
    bool memberFound() const { return m_session.memberFound; }
    // Whether a field holds what the operator typed and no operation has
    // taken: anything changed since the window was filled, cleared or a
    // member was looked up (a number looked up is no change of its own).
    bool hasUnsavedEdits() const;

    MemberSession::Lookup LookupMember();
    void Add();
    void Modify();
    void Delete();
    void ReportLost();
    void CloseAccount();
    void CancelLost();
    void ReplaceCard();
    void Recharge();
    void Refund();
    // "帐户明细": the statement of the member the window holds.
    void ShowStatement();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Tell(const Notice& notice) override { vx::Tell(this, notice); }
    bool Ask(const Notice& notice) override { return vx::Ask(this, notice); }

    void BuildUi();
    void SetTabOrder(const QList<QWidget*>& chain);
    // Enter or Tab in 会员编号1: the lookup runs and the focus goes on by
    // what it found.
    void LeaveCodeByKey();
    // The fields as texts, in the form's order, to tell typed changes by.
    QStringList Snapshot() const;
    void Fill(const QStringList& row);
    MemberFields Fields() const;
    // Shows the balance as stored (a number, or a text a row holds), with
    // its debt beside it when below zero.
    void ShowBalance(const QString& stored);
    void ClearWindow();
    void ClearAmounts();
    void Apply(const Outcome& outcome);
    void IssueReceipt();

    DbConnection& m_connection;
    MemberSession m_session;
    ListRows m_list;
    int m_rowIndex = -1;
    bool m_lookingUp = false;
    // The number whose lost card was last told of, until the field is typed
    // into again: leaving the field once more does not repeat the box.
    QString m_lostTold;
    QStringList m_saved; // Snapshot() when nothing was typed

    QLineEdit* m_code = nullptr;
    QLineEdit* m_name = nullptr;
    QComboBox* m_sex = nullptr;
    QLineEdit* m_pinyin = nullptr;
    QDateEdit* m_registered = nullptr;
    QLineEdit* m_phone = nullptr;
    QLineEdit* m_address = nullptr;
    QLabel* m_balance = nullptr;
    QLabel* m_debt = nullptr; // 欠款: shown while the balance is below zero
    QComboBox* m_type = nullptr;
    QLabel* m_state = nullptr;
    QLineEdit* m_amount = nullptr;
    QLineEdit* m_confirm = nullptr;
};

} // namespace vx::records
