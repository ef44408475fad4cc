/*
 * Builds a posting's receipt as plain data and as text. NewReceipt heads it from the ini settings,
 * the clock and the current operator, and the caller then fills in the items, cash and ledger
 * keys. TakeLedgerFigures can replace the member, time and balances with what the ledger rows
 * hold. ReceiptLines and ReceiptFileName turn the result into printed lines and a file name. The
 * settings are read from the ini file on every call, so a change there applies to the next
 * receipt.
 */
#include "receipt/receipt.h"

#include "common/clock.h"
#include "common/conversions.h"
#include "common/datafolder.h"
#include "common/settings.h"
#include "staff/staff.h"
#include "store/db.h"

namespace vx::receipt {

namespace {

QString Yuan(double amount) {
    return MoneyText(amount) + QStringLiteral(" 元");
}

// Fits the roll's width on one line.
const QString kRule = QStringLiteral("========================");

} // namespace

QString KindText(Kind kind) {
    switch (kind) {
    case Kind::Borrow:
        return QStringLiteral("借书");
    case Kind::Return:
        return QStringLiteral("还书");
    case Kind::Recharge:
        return QStringLiteral("充值");
    case Kind::Refund:
        return QStringLiteral("退款");
    case Kind::CloseAccount:
        return QStringLiteral("销户");
    }
    // Reached only for a value outside the enum, which gives an empty heading word.
    return {};
}

Setting ParseSetting(const QString& text) {
    const QString value = text.trimmed();
    // Matched exactly after trimming; "不打印", an empty text and any other word all fall through to
    // None.
    if (value == QStringLiteral("打印"))
        return Setting::Print;
    if (value.compare(QLatin1String("PDF"), Qt::CaseInsensitive) == 0)
        return Setting::Pdf;
    return Setting::None;
}

Setting ReadSetting() {
    return ParseSetting(IniFile::Read(IniPath(), kUserSection, kSettingKey));
}

QString LibraryName() {
    const QString name = IniFile::Read(IniPath(), kUserSection, kLibraryNameKey).trimmed();
    return name.isEmpty() ? kDefaultLibraryName : name;
}

// Items, cash, balances and ledger keys stay at their defaults for the caller to fill.
Receipt NewReceipt(Kind kind, const QString& memberCode, const QString& memberName) {
    Receipt receipt;
    receipt.kind = kind;
    receipt.libraryName = LibraryName();
    receipt.time = Now();
    receipt.operatorName = staff::CurrentName();
    receipt.memberCode = memberCode;
    receipt.memberName = memberName;
    return receipt;
}

bool TakeLedgerFigures(DbConnection& connection, Receipt& receipt) {
    if (receipt.ledgerKeys.isEmpty())
        return false;
    // The keys need not be in order, so the lowest and highest are found; with one key both are
    // the same and the query asks for a single row.
    qint64 first = receipt.ledgerKeys.first();
    qint64 last = first;
    for (const qint64 key : std::as_const(receipt.ledgerKeys)) {
        first = std::min(first, key);
        last = std::max(last, key);
    }
    DbRecordset rows;
    rows.Bind(&connection);
    // Any row count other than the one expected, such as when a key is missing from the ledger,
    // fails before anything is read.
    if (!rows.OpenSql(QStringLiteral("select 自动编号,发生时间,会员编号,会员姓名,金额,余额 from 帐户明细表 "
                                     "where 自动编号=? or 自动编号=? order by 自动编号"),
                      {first, last}) ||
        rows.RecordCount() != (first == last ? 1 : 2))
        return false;
    double amount = 0;
    double before = 0;
    QDateTime time;
    if (!rows.ReadReal(QStringLiteral("金额"), amount) || !rows.ReadReal(QStringLiteral("余额"), before))
        return false;
    // The first row's balance already includes its own change, so its amount is taken off: 余额 150
    // with 金额 50 gives a balance before of 100.
    before -= amount;
    // With a single key, the same row also gives the balance after, the time and the member;
    // otherwise these come from the last row.
    if (first != last)
        rows.MoveNext();
    double after = 0;
    if (!rows.ReadReal(QStringLiteral("余额"), after) || !rows.ReadDate(QStringLiteral("发生时间"), time))
        return false;
    QString code;
    QString name;
    if (!rows.ReadText(QStringLiteral("会员编号"), code) || !rows.ReadText(QStringLiteral("会员姓名"), name))
        return false;
    // Nothing in the receipt is touched until every read has succeeded, so a false return leaves
    // it as it was.
    receipt.memberCode = code;
    receipt.memberName = name;
    receipt.balanceBefore = Round2(before);
    receipt.balanceAfter = Round2(after);
    receipt.time = time;
    return true;
}

QStringList ReceiptLines(const Receipt& receipt) {
    QStringList lines;
    lines << receipt.libraryName << KindText(receipt.kind) + QStringLiteral("小票");
    lines << QStringLiteral("时间：") + DateTimeText(receipt.time);
    lines << QStringLiteral("操作员：") + receipt.operatorName;
    lines << QStringLiteral("会员编号：") + receipt.memberCode;
    lines << QStringLiteral("会员姓名：") + receipt.memberName;
    lines << kRule;

    double deposits = 0;
    double rents = 0;
    for (const Item& item : receipt.items) {
        lines << QStringLiteral("条形码：") + item.barcode;
        lines << QStringLiteral("《") + item.title + QStringLiteral("》");
        if (item.days) {
            lines << QStringLiteral("押金 %1  天数 %2  租金 %3")
                         .arg(Yuan(item.deposit), NumberText(Round2(*item.days)), Yuan(item.rent));
        } else {
            lines << QStringLiteral("押金 ") + Yuan(item.deposit);
        }
        // The totals add the rounded figures, so they match the amounts printed for each item.
        deposits += Round2(item.deposit);
        rents += Round2(item.rent);
    }
    if (!receipt.items.isEmpty())
        lines << kRule;

    switch (receipt.kind) {
    case Kind::Borrow:
        lines << QStringLiteral("共 %1 本  押金合计 %2").arg(receipt.items.size()).arg(Yuan(deposits));
        // The checkout recharge of a loan appears only when AmountEqual finds the cash is not
        // zero.
        if (!AmountEqual(receipt.cash, 0))
            lines << QStringLiteral("结账充值：") + Yuan(receipt.cash);
        break;
    case Kind::Return:
        lines << QStringLiteral("共 %1 本  退押金合计 %2").arg(receipt.items.size()).arg(Yuan(deposits));
        // The refund is deposits less rents: deposits of 30 and rents of 4.5 give 实退 of 25.5.
        lines << QStringLiteral("租金合计 %1  实退 %2").arg(Yuan(rents), Yuan(deposits - rents));
        break;
    case Kind::Recharge:
        lines << QStringLiteral("充值金额：") + Yuan(receipt.cash);
        break;
    case Kind::Refund:
        lines << QStringLiteral("退款金额：") + Yuan(receipt.cash);
        break;
    case Kind::CloseAccount:
        lines << QStringLiteral("销户退款：") + Yuan(receipt.cash);
        break;
    }
    lines << QStringLiteral("原余额：") + Yuan(receipt.balanceBefore);
    lines << QStringLiteral("现余额：") + Yuan(receipt.balanceAfter);
    QStringList keys;
    for (const qint64 key : receipt.ledgerKeys)
        keys << NumberText(key);
    // The keys keep the order the posting wrote them in, and this line is printed even when the
    // list is empty.
    lines << QStringLiteral("帐户明细编号：") + keys.join(QStringLiteral(","));
    return lines;
}

QString ReceiptFileName(const Receipt& receipt) {
    QString code = receipt.memberCode;
    // A member number is digits as the desk fills it; anything that could
    // lead out of the folder or is no part of a file name is replaced.
    for (QChar& c : code) {
        if (c == u'/' || c == u'\\' || c == u'\0' || c.isSpace() || c == u':' || c == u'*' || c == u'?' || c == u'"' ||
            c == u'<' || c == u'>' || c == u'|')
            c = u'_';
    }
    // A leading dot is replaced so the name cannot start a hidden file or a ".." step; a code
    // "a/b" has already become "a_b" above.
    if (code.startsWith(u'.'))
        code[0] = u'_';
    // The seconds in the time keep one member's receipts apart; ReceiptPdfPath adds a counter for
    // two receipts in the same second.
    return receipt.time.toString(QStringLiteral("yyyyMMdd-HHmmss")) + u'-' + code + u'-' + KindText(receipt.kind) +
           QStringLiteral(".pdf");
}

} // namespace vx::receipt
