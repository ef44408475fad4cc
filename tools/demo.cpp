/*
 * Builds a demonstration library database. It creates an empty database and reads its preset book
 * and member types, then generates books, sets, members, a day-by-day history of loans and
 * returns, and the matching account movements, all in memory. A fixed-seed generator makes the
 * content depend only on the given today and the preset types. Loans and movements refer to books
 * and members by their position in vectors; those positions become database keys only during the
 * final write, through key vectors filled by each insert, all inside one transaction. Any failure
 * after the database has been created removes the new file again, unless the location is a server.
 */
#include "tools/demo.h"

#include "common/conversions.h"
#include "common/errorsink.h"
#include "staff/staffsession.h"
#include "store/backend.h"
#include "store/db.h"
#include "store/ledger.h"
#include "store/schema.h"

#include <QDateTime>
#include <QFile>
#include <QList>
#include <QStringList>
#include <QVariantList>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vx::demo {
namespace {

// A small generator of our own: the same numbers on every machine and
// library version, which the standard distributions do not promise.
class Random {
public:
    // The state is advanced by a 64-bit multiply-and-add that wraps around, and next returns its
    // top 31 bits (shift by 33).
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    std::uint32_t next() {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(m_state >> 33);
    }
    // Maps into 0 to n - 1 by remainder, and gives 0 for n <= 0.
    int below(int n) { return n <= 0 ? 0 : static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
    // Inclusive at both ends, so between(10, 700) gives any of 10 to 700.
    int between(int low, int high) { return low + below(high - low + 1); }
    // below(100) takes 100 values, so chance(70) is true for 70 of them.
    bool chance(int percent) { return below(100) < percent; }
    // Expects a non-empty list.
    template <typename T> const T& pick(const QList<T>& list) { return list.at(below(int(list.size()))); }

private:
    std::uint64_t m_state;
};

// Splits on spaces and drops empty parts, so the space where two joined literals meet yields no
// empty entry.
QStringList Split(const char* words) {
    return QString::fromUtf8(words).split(u' ', Qt::SkipEmptyParts);
}

// Title parts by book type; a type of another name borrows the novels'.
struct TitleParts {
    QString type;
    QStringList first;
    QStringList second;
    // At most this many titles are taken for the type, out of all pairings of first with second.
    int rows;
};

// Each entry pairs a type name with two word lists. A title is one word from each list, joined.
QList<TitleParts> Titles() {
    return {
        {QStringLiteral("小说"),
         Split("长河 山城 雪夜 南方 旧城 远山 江湖 星河 故园 边城 海岸 烟雨 北岸 云深 月下 风起"),
         Split("往事 之歌 人家 来客 旧梦 纪事 长夜 灯火 归途 秘密 守望 岁月"), 80},
        {QStringLiteral("文学"), Split("山居 人间 四季 草木 书窗 时光 故乡 月光 行走 城南 江南 雨巷"),
         Split("笔记 随笔 散文集 诗选 杂记 小品 书简 札记"), 60},
        {QStringLiteral("少儿"), Split("小熊 兔子 星星 森林 小猫 狐狸 小船 月亮 恐龙 小鸭"),
         Split("的冒险 去旅行 的故事 找朋友 学本领 的梦 回家 过生日"), 60},
        {QStringLiteral("科技"),
         Split("Python编程 数据库 机器学习 计算机网络 算法 操作系统 电路 天文学 物理学 有机化学"),
         Split("入门 实战 原理 基础教程 从零开始 精要 十讲"), 50},
        {QStringLiteral("漫画"), Split("少年 侦探 魔法 武侠 机甲 猫咪 校园 美食"),
         Split("物语 日记 传说 大作战 小剧场 外传 第一卷 第二卷"), 50},
        {QStringLiteral("期刊"), Split("读书人 青年文苑 故事汇 科学视界 小说季刊 文萃 家庭生活 新读者"),
         Split("2026年第1期 2026年第2期 2026年第3期 2026年第4期 2026年第5期 2026年第6期"), 40},
    };
}

// Built once on the first call and shared by every later call; the other word lists below work the
// same way.
const QStringList& Surnames() {
    static const QStringList list =
        Split("王 李 张 刘 陈 杨 赵 黄 周 吴 徐 孙 胡 朱 高 林 何 郭 马 罗 梁 宋 郑 谢 韩 唐 冯 于 董 萧 程 曹 袁 邓");
    return list;
}

const QStringList& GivenNames() {
    static const QStringList list = Split("明 建国 晓燕 文 海涛 丽 志强 秀英 军 静 磊 婷 伟 芳 洋 子涵 雨桐 浩然 "
                                          "思远 嘉怡 一鸣 若曦 振华 春梅 立新 慧敏 国栋 佳琪 宇轩 欣怡");
    return list;
}

const QStringList& Publishers() {
    static const QStringList list = Split("江南文艺出版社 北方人民出版社 青川少年儿童出版社 华夏科学技术出版社 "
                                          "临安书局 长风文化出版社 白城大学出版社 南浦美术出版社 东海期刊社 "
                                          "西岭教育出版社");
    return list;
}

// A valid ISBN-13 of a Chinese publisher: 978-7, eight digits, the check
// digit.
QString Isbn(int serial) {
    // The eight digits are 10000000 plus serial * 7919 modulo 89999999, so they stay within
    // 10000000 to 99999998 and are distinct while serial * 7919 stays below the modulus. The check
    // digit weighs the twelve digits 1, 3, 1, 3 and so on. For serial 1 the digits are
    // 978710007919, their weighted sum is 122, and the check digit is (10 - 2) % 10 = 8.
    QString digits =
        QStringLiteral("9787") + QStringLiteral("%1").arg(10000000 + serial * 7919 % 89999999, 8, 10, QLatin1Char('0'));
    int sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += (digits.at(i).digitValue()) * (i % 2 == 0 ? 1 : 3);
    return digits + QString::number((10 - sum % 10) % 10);
}

QString PersonName(Random& random) {
    return random.pick(Surnames()) + random.pick(GivenNames());
}

// out counts copies currently lent and lent counts every loan ever made. typeRent is the value
// read for the book's type, used for daily rents.
struct Book {
    QString barcode, code, title, type, author, publisher, remark;
    QDate stocked;
    double price = 0, cost = 0, typeRent = 0;
    int copies = 1, out = 0, lent = 0;
};

// rate is the member type's value and is multiplied into each daily rent. open counts loans not
// yet returned, which the loan step caps at 3. balance is tracked in memory to decide when to top
// up.
struct Member {
    QString code, name, type, sex, phone, address, state = QStringLiteral("正常");
    QDate registered;
    double rate = 1, balance = 0;
    int borrowed = 0, open = 0;
};

// member and book are positions in the members and books vectors. rent stays 0 until the loan is
// returned.
struct Rental {
    int member = 0, book = 0;
    QDate borrowed;
    double deposit = 0, dailyRent = 0, rent = 0;
    bool returned = false;
};

// A change of a member's balance, for the account ledger.
struct Movement {
    int member = 0;
    QString kind;
    double amount = 0;
    int rental = -1; // index into the rentals
    QDateTime when;
};

struct Type {
    QString name;
    double value = 0;
    QString code;
};

// Reads name, value and code from the first three columns of each row; the value arrives as text
// and goes through ReadNumber. Returns false when the query fails or yields no rows, because an
// empty type list would leave the later steps nothing to pick.
bool ReadTypes(DbConnection& connection, const QString& sql, QList<Type>& types) {
    DbRecordset set;
    set.Bind(&connection);
    if (!set.OpenSql(sql))
        return false;
    for (int i = 0, n = set.RecordCount(); i < n; ++i, set.MoveNext()) {
        Type type;
        set.ReadText(0, type.name);
        QString value;
        set.ReadText(1, value);
        type.value = ReadNumber(value);
        set.ReadText(2, type.code);
        types.append(type);
    }
    set.Close();
    return !types.isEmpty();
}

// The deposit factor of the shipped setting (押金折扣 9.5).
constexpr double kDepositFactor = 0.95;

// The rent of a loan returned `days` days after it was lent, as the desk
// takes it: at least one day's, never more than the deposit.
double RentDue(double deposit, double dailyRent, double days) {
    // Example with deposit 20 and daily rent 0.5: a return after 0.4 days is charged a full day,
    // 0.5. After 50.5 days the rent of 25.25 exceeds the deposit, so 20 is charged.
    const double rent = Round2(std::max(days, 1.0) * dailyRent);
    return rent > deposit ? deposit : rent;
}

} // namespace

bool CreateDemoDatabase(const QString& location, const QString& password, const QDate& today, Counts* counts,
                        QString* error) {
    if (!store::CreateDatabase(location, password, true, error))
        return false;
    ErrorCollector collected;
    DbConnection connection;
    // A half-made library is no use: the new file goes again.
    const auto fail = [&](const QString& what) {
        if (error)
            *error = what + (collected.hasError() ? QStringLiteral(": ") + collected.text() : QString());
        connection.Close();
        if (!store::IsServerLocation(location)) {
            for (const char* suffix : {"", "-wal", "-shm"})
                QFile::remove(location + QLatin1String(suffix));
        }
        return false;
    };
    if (!connection.Connect(location, password))
        return fail(QStringLiteral("cannot open the new database"));
    QList<Type> bookTypes, memberTypes;
    if (!ReadTypes(connection,
                   QStringLiteral("select 图书类型名称, 图书类型租金, 图书类型编号 from 图书类型表 order by 自动编号"),
                   bookTypes) ||
        !ReadTypes(
            connection,
            QStringLiteral("select 会员类型名称, 会员类型租金率, 会员类型编号 from 会员类型表 order by 自动编号"),
            memberTypes))
        return fail(QStringLiteral("cannot read the preset types"));

    // With a fixed seed, the same preset types and today give the same library on every run.
    Random random(20240305);
    // Loans run from 150 days before today through today, 151 days in all. Stock and registration
    // dates are placed before this day, so every book and member exists before the first loan.
    const QDate firstLoanDay = today.addDays(-150);

    // The catalogue: each type's titles, then the sets.
    std::vector<Book> books;
    const QList<TitleParts> titles = Titles();
    int serial = 0;
    for (const Type& type : bookTypes) {
        const auto found =
            std::find_if(titles.begin(), titles.end(), [&](const TitleParts& t) { return t.type == type.name; });
        const TitleParts& parts = found != titles.end() ? *found : titles.front();
        // Every title of the type once, in a shuffled order.
        QStringList names;
        for (const QString& a : parts.first)
            for (const QString& b : parts.second)
                names.append(a + b);
        // Shuffles from the end, swapping each position with one at or before it, so every title
        // still appears exactly once.
        for (qsizetype i = names.size() - 1; i > 0; --i)
            names.swapItemsAt(i, random.below(int(i + 1)));
        // Book numbers: the type's code and a running number (010001).
        const QString prefix = type.code;
        for (int i = 0; i < parts.rows && i < names.size(); ++i) {
            Book book;
            // The serial runs on across all types and the sets, so each title, and each set as a
            // whole, gets its own barcode.
            book.barcode = Isbn(++serial);
            book.code = prefix + QStringLiteral("%1").arg(i + 1, 4, 10, QLatin1Char('0'));
            book.title = names.at(i);
            book.type = type.name;
            book.typeRent = type.value;
            book.author = PersonName(random);
            book.publisher = random.pick(Publishers());
            // Stock dates fall 10 to 700 days before the first loan. Prices run from 15.00 to
            // 88.00 in whole cents, and cost is 60% of the price. 70% of titles have one copy; the
            // rest have two or three.
            book.stocked = firstLoanDay.addDays(-random.between(10, 700));
            book.price = Round2(random.between(1500, 8800) / 100.0);
            book.cost = Round2(book.price * 0.6);
            book.copies = random.chance(70) ? 1 : random.between(2, 3);
            books.push_back(book);
        }
    }
    struct Set {
        const char* title;
        const char* type;
        int volumes;
    };
    // A set whose type is not among the presets is skipped without advancing setCount, so set
    // codes stay consecutive.
    const Set sets[] = {{"江湖风云录", "小说", 5}, {"少年科学百问", "少儿", 4}, {"中华上下五千年", "文学", 6}};
    int setCount = 0;
    const QStringList numerals = Split("一 二 三 四 五 六");
    for (const Set& set : sets) {
        const QString typeName = QString::fromUtf8(set.type);
        const auto type =
            std::find_if(bookTypes.begin(), bookTypes.end(), [&](const Type& t) { return t.name == typeName; });
        if (type == bookTypes.end())
            continue;
        ++setCount;
        const QString barcode = Isbn(++serial);
        const QString author = PersonName(random);
        const QString publisher = random.pick(Publishers());
        const QDate stocked = firstLoanDay.addDays(-random.between(10, 400));
        const double price = Round2(random.between(2000, 4500) / 100.0);
        // All volumes share one barcode, author, publisher, stock date and price, and differ only
        // in code and title. For example, the second set's third volume is TS02-3 and its title
        // ends with the numeral 三.
        for (int v = 0; v < set.volumes; ++v) {
            Book book;
            book.barcode = barcode;
            book.code = QStringLiteral("TS%1-%2").arg(setCount, 2, 10, QLatin1Char('0')).arg(v + 1);
            book.title = QString::fromUtf8(set.title) + u'（' + numerals.at(v) + u'）';
            book.type = type->name;
            book.typeRent = type->value;
            book.author = author;
            book.publisher = publisher;
            book.remark = QStringLiteral("套书系列");
            book.stocked = stocked;
            book.price = price;
            book.cost = Round2(price * 0.6);
            books.push_back(book);
        }
    }

    // The members: dozens of each type, fewer of the dearer cards.
    std::vector<Member> members;
    const QStringList cities = Split("江州 青川 临安 南浦 白城");
    const QStringList districts = Split("东城区 西湖区 南山区 北关区");
    const QStringList roads = Split("解放路 人民路 建设路 文化路 中山路 和平路 新华街");
    for (qsizetype t = 0; t < memberTypes.size(); ++t) {
        // 40 members for the first type and 8 fewer for each later one, never under 24: 40, 32,
        // 24, 24 and so on.
        const int howMany = std::max(24, 40 - int(t) * 8);
        for (int i = 0; i < howMany; ++i) {
            Member member;
            // Member numbers count on from 26001 across all types, in the order members are made.
            member.code = PadCode(QString::number(26001 + int(members.size())));
            member.name = PersonName(random);
            member.type = memberTypes.at(t).name;
            member.rate = memberTypes.at(t).value;
            member.sex = random.chance(50) ? QStringLiteral("男") : QStringLiteral("女");
            member.phone = QStringLiteral("13%1").arg(random.between(100000000, 999999999));
            member.address = random.pick(cities) + QStringLiteral("市") + random.pick(districts) + random.pick(roads) +
                             QString::number(random.between(1, 300)) + QStringLiteral("号");
            member.registered = firstLoanDay.addDays(-random.between(1, 400));
            member.balance = 50.0 * random.between(2, 6); // the first payment at the counter
            members.push_back(member);
        }
    }
    // The ledger's history: each account opened with its first payment, in
    // the order the members came.
    std::vector<Movement> movements;
    // Registrations are stamped 9:30 plus the member's index in seconds, so members registered on
    // the same day keep their order, and the stable sort then orders them by time. Every
    // registration date lies before firstLoanDay, so the loan movements appended later need no
    // further sort.
    for (int m = 0; m < int(members.size()); ++m)
        movements.push_back({m, store::kLedgerRegistration, members[size_t(m)].balance, -1,
                             QDateTime(members[size_t(m)].registered, QTime(9, 30).addSecs(m))});
    std::stable_sort(movements.begin(), movements.end(),
                     [](const Movement& a, const Movement& b) { return a.when < b.when; });

    // The loans day by day up to today: most come back within a month, the
    // rest are still out. Each deposit is taken from the balance (topped up
    // at the counter when short), each return pays it back less the rent.
    std::vector<Rental> rentals;
    for (QDate day = firstLoanDay; day <= today; day = day.addDays(1)) {
        // Returns in the morning, loans in the afternoon, a minute apart.
        QDateTime clock(day, QTime(10, 0));
        // Each call moves the clock on a minute and returns the new time, giving every movement of
        // the day a distinct, increasing stamp.
        const auto tick = [&clock] { return clock = clock.addSecs(60); };
        for (std::size_t r = 0; r < rentals.size(); ++r) {
            Rental& rental = rentals[r];
            if (rental.returned)
                continue;
            const qint64 held = rental.borrowed.daysTo(day);
            // A loan held at least a day comes back if it is older than 30 days, or otherwise by
            // chance: 25% past 14 days, 8% before that. No loan is returned on the last eight days
            // (today - 7 through today), so whatever is out by then stays open.
            if (held < 1 || !(held > 30 || random.chance(held > 14 ? 25 : 8)) || day.addDays(8) > today)
                continue;
            // Adds 9 to 20 hours to the whole days held, so RentDue charges part-days; for
            // example, 10 days and 12 hours counts as 10.5.
            const double days = double(held) + random.between(9, 20) / 24.0; // returned in opening hours
            rental.rent = RentDue(rental.deposit, rental.dailyRent, days);
            rental.returned = true;
            Member& member = members[size_t(rental.member)];
            // The single balance change here shows up as two ledger rows a minute apart: the
            // deposit coming back, then the rent going out.
            member.balance = Round2(member.balance + rental.deposit - rental.rent);
            movements.push_back({rental.member, store::kLedgerDepositBack, rental.deposit, int(r), tick()});
            movements.push_back({rental.member, store::kLedgerRent, -rental.rent, int(r), tick()});
            member.open -= 1;
            books[size_t(rental.book)].out -= 1;
        }
        clock = QDateTime(day, QTime(15, 0));
        // Saturdays and Sundays (dayOfWeek 6 and 7) see 2 to 7 attempted loans, weekdays 0 to 4.
        // An attempt is dropped when every copy is out, the member already has three loans open,
        // or the member registers later than this day.
        const int loans = day.dayOfWeek() >= 6 ? random.between(2, 7) : random.between(0, 4);
        for (int n = 0; n < loans; ++n) {
            const int m = random.below(int(members.size()));
            const int b = random.below(int(books.size()));
            Member& member = members[size_t(m)];
            Book& book = books[size_t(b)];
            if (book.out >= book.copies || member.open >= 3 || member.registered > day)
                continue;
            Rental rental;
            rental.member = m;
            rental.book = b;
            rental.borrowed = day;
            // The deposit is the price times kDepositFactor. The daily rent is the type's rent
            // times the member's rate.
            rental.deposit = Round2(book.price * kDepositFactor);
            rental.dailyRent = Round2(book.typeRent * member.rate);
            double topUp = 0;
            // Top-ups come in steps of 100 until the balance covers the deposit. With a balance of
            // 30 and a deposit of 45.60, one step is added, leaving 84.40 once the deposit is
            // taken.
            while (member.balance + topUp < rental.deposit)
                topUp += 100;
            if (topUp > 0) {
                member.balance += topUp;
                movements.push_back({m, store::kLedgerCheckoutRecharge, topUp, -1, tick()});
            }
            member.balance = Round2(member.balance - rental.deposit);
            // rentals.size() before the push is the index this rental is about to get.
            movements.push_back({m, store::kLedgerDeposit, -rental.deposit, int(rentals.size()), tick()});
            member.borrowed += 1;
            member.open += 1;
            book.out += 1;
            book.lent += 1;
            rentals.push_back(rental);
        }
    }
    // Two cards reported lost, of members with nothing out.
    int lost = 0;
    // Walks backwards from the last member and marks the first two with no open loan, so no lost
    // card has a book out.
    for (size_t i = members.size(); i-- > 0 && lost < 2;) {
        if (members[i].open == 0) {
            members[i].state = QStringLiteral("挂失");
            ++lost;
        }
    }

    // After the first failed statement ok stays false, and the && skips every later Execute.
    if (!connection.BeginTrans())
        return fail(QStringLiteral("cannot begin the transaction"));
    bool ok = true;
    std::vector<qint64> bookKeys(books.size(), 0);
    for (std::size_t b = 0; b < books.size(); ++b) {
        const Book& book = books[b];
        // Each insert must touch exactly one row and fills bookKeys[b], which the rental rows
        // below store for their book.
        ok = ok && connection.Execute(QStringLiteral("insert into 图书表(条形码,图书编号,图书名称,书名拼音,类型,作者,"
                                                     "出版社,入库日期,定价,进货价,备注,拥有数量,是否借出,被借次数) "
                                                     "values(?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
                                      {book.barcode, book.code, book.title, PinyinInitials(book.title), book.type,
                                       book.author, book.publisher, book.stocked, book.price, book.cost, book.remark,
                                       book.copies, book.out, book.lent},
                                      &bookKeys[b]) == 1;
    }
    // The members start at 0: their balances are built by the ledger's
    // movements below, each written as the program writes it.
    std::vector<qint64> memberKeys(members.size(), 0), rentalKeys(rentals.size(), 0);
    for (std::size_t m = 0; m < members.size(); ++m) {
        const Member& member = members[m];
        ok = ok &&
             connection.Execute(QStringLiteral("insert into 会员表(会员编号,会员姓名,姓名拼音,登记日期,会员类型,"
                                               "性别,联系电话,联系地址,帐户金额,会员状态,借书本数) "
                                               "values(?,?,?,?,?,?,?,?,?,?,?)"),
                                {member.code, member.name, PinyinInitials(member.name), member.registered, member.type,
                                 member.sex, member.phone, member.address, 0.0, member.state, member.borrowed},
                                &memberKeys[m]) == 1;
    }
    int open = 0;
    for (std::size_t r = 0; r < rentals.size(); ++r) {
        const Rental& rental = rentals[r];
        const Member& member = members[size_t(rental.member)];
        const Book& book = books[size_t(rental.book)];
        // open counts the rentals never returned; it is reported back through counts.
        open += rental.returned ? 0 : 1;
        ok = ok && connection.Execute(QStringLiteral("insert into 租借表(会员编号,会员姓名,条形码,图书编号,图书名称,"
                                                     "本书押金,借书日期,日租金,合计租金,是否归还,图书自动编号) "
                                                     "values(?,?,?,?,?,?,?,?,?,?,?)"),
                                      {member.code, member.name, book.barcode, book.code, book.title, rental.deposit,
                                       rental.borrowed, rental.dailyRent, rental.rent,
                                       rental.returned ? QStringLiteral("是") : QStringLiteral("否"),
                                       bookKeys[size_t(rental.book)]},
                                      &rentalKeys[r]) == 1;
    }
    // Movements are applied in time order. Each one adds its amount to the member's stored balance
    // and writes a ledger row linked to the rental's key, or to 0 when the movement belongs to no
    // rental.
    for (const Movement& movement : movements) {
        const qint64 member = memberKeys[size_t(movement.member)];
        ok = ok &&
             connection.Execute(QStringLiteral("update 会员表 set 帐户金额=帐户金额+? where 自动编号=?"),
                                {movement.amount, member}) == 1 &&
             store::WriteLedgerRow(connection,
                                   {member, movement.kind, movement.amount, QString(),
                                    movement.rental < 0 ? 0 : rentalKeys[size_t(movement.rental)], QString()},
                                   movement.when) > 0;
    }
    // A failed statement or a failed commit rolls back if a transaction is still open, and fail
    // then removes the file.
    if (!ok || !connection.CommitTrans()) {
        if (connection.InTransaction())
            connection.RollbackTrans();
        return fail(QStringLiteral("cannot write the library"));
    }
    // The account to look around with, documented in the README.
    staff::StaffSession staff(connection);
    QString why;
    // The administrator is added after the commit. If that fails, fail still removes the whole
    // database.
    if (staff.Add(kDemoAdministrator, staff::Role::Administrator, kDemoAdministratorPassword, &why) !=
        staff::Change::Done)
        return fail(QStringLiteral("cannot add the administrator: ") + why);
    connection.Close();
    // counts is optional. It receives the number of books (each set volume counted separately),
    // sets written, members, rentals and loans still open.
    if (counts)
        *counts = Counts{int(books.size()), setCount, int(members.size()), int(rentals.size()), open};
    return true;
}

} // namespace vx::demo
