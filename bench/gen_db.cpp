// gen_db: builds a large database for the benchmarks.
//
//   gen_db PATH [--books N] [--members N] [--rentals N] [--password P]
//
// Defaults: 1,000,000 books, 100,000 members, 1,000,000 rentals. The file is
// created by the schema tool's code (tables, indexes, preset types); rows
// are generated deterministically. Book barcodes are "9" followed by the
// row number, zero-filled to 13 digits; member numbers are zero-filled row
// numbers; every tenth rental is still open.

#include "store/cipher.h"
#include "store/schema.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include <cstdio>
#include <random>
#include <string>

#include <sqlite3.h>

namespace {

// Word pools for the generated rows. Each draw through pick() takes the next value from the one
// shared generator, so adding, removing or reordering any draw changes every row generated after
// it.
const char* const kTypes[] = {"小说", "文学", "少儿", "科技", "漫画", "期刊"};
const char* const kMemberTypes[] = {"普通会员", "银卡会员", "金卡会员"};
const char* const kSyllables[] = {"春", "秋", "山", "水", "风", "云", "月", "花", "海", "天", "人", "心",
                                  "梦", "城", "书", "剑", "龙", "光", "夜", "雪", "红", "青", "远", "归"};
const char* const kSurnames[] = {"张", "王", "李", "赵", "刘", "陈", "杨", "黄", "周", "吴"};
const char* const kPublishers[] = {"人民文学出版社", "商务印书馆", "中华书局", "作家出版社", "译林出版社"};

// Runs one statement without reading rows. On failure it prints the engine's message, or the
// connection's last error when no message was returned, then frees the message and returns false;
// callers then end the program with 1.
bool Exec(sqlite3* db, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    std::fprintf(stderr, "gen_db: %s\n", message ? message : sqlite3_errmsg(db));
    sqlite3_free(message);
    return false;
}

// Lead character and the number zero-filled to 12 digits: Code(42, '9') gives "9000000000042". A
// number with more than 12 digits makes the code longer than 13 characters.
std::string Code(long long n, char lead) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%c%012lld", lead, n);
    return buffer;
}

// One prepared insert reused for every row of a table, with parameters bound by 1-based index. If
// preparing fails, the error is printed and stmt stays null.
struct Inserter {
    sqlite3_stmt* stmt = nullptr;
    Inserter(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            std::fprintf(stderr, "gen_db: %s\n", sqlite3_errmsg(db));
    }
    ~Inserter() { sqlite3_finalize(stmt); }
    void text(int i, const std::string& v) {
        // SQLITE_TRANSIENT makes the engine copy the text, because the argument is often a
        // temporary string that is destroyed right after this call.
        sqlite3_bind_text(stmt, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    void real(int i, double v) { sqlite3_bind_double(stmt, i, v); }
    void integer(int i, long long v) { sqlite3_bind_int64(stmt, i, v); }
    // Counts as success only when the insert runs to SQLITE_DONE. The reset always runs, so the
    // statement can be bound again for the next row; each loop binds every parameter again for
    // every row.
    bool step() {
        const bool ok = sqlite3_step(stmt) == SQLITE_DONE;
        sqlite3_reset(stmt);
        return ok;
    }
};

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty()) {
        std::fputs("usage: gen_db PATH [--books N] [--members N] [--rentals N] [--password P]\n", stderr);
        return 2;
    }
    const QString path = args.at(0);
    // Options are read as name–value pairs, and unknown names are skipped. Text that is not a
    // number reads as 0, which produces no rows for that table.
    long long books = 1000000, members = 100000, rentals = 1000000;
    QString password = QStringLiteral("482915");
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        const QString& option = args.at(i);
        if (option == QLatin1String("--books"))
            books = args.at(i + 1).toLongLong();
        else if (option == QLatin1String("--members"))
            members = args.at(i + 1).toLongLong();
        else if (option == QLatin1String("--rentals"))
            rentals = args.at(i + 1).toLongLong();
        else if (option == QLatin1String("--password"))
            password = args.at(i + 1);
    }
    QElapsedTimer timer;
    timer.start();
    QString error;
    // The schema code creates the file, so the open below uses only READWRITE and fails if the
    // file is missing. The key is applied before any statement runs.
    if (!vx::store::CreateDatabase(path, password, true, &error)) {
        std::fprintf(stderr, "gen_db: %s\n", qPrintable(error));
        return 1;
    }
    sqlite3* db = nullptr;
    const QByteArray file = QFile::encodeName(path);
    if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return 1;
    vx::store::ApplyKey(db, password);
    // A negative cache_size is in KiB, so this allows about 200,000 KiB of cache. All inserts
    // below share one transaction and are committed once.
    if (!Exec(db, "PRAGMA cache_size=-200000") || !Exec(db, "BEGIN"))
        return 1;

    // The fixed seed makes the generated rows the same on every run, as long as the order of draws
    // is unchanged.
    std::mt19937_64 random(20261213);
    auto pick = [&](auto& array) { return std::string(array[random() % std::size(array)]); };
    auto title = [&] {
        std::string t;
        const int length = 2 + static_cast<int>(random() % 5);
        for (int k = 0; k < length; ++k)
            t += pick(kSyllables);
        return t;
    };

    {
        Inserter ins(db,
                     "insert into 图书表(条形码,图书编号,图书名称,书名拼音,类型,作者,出版社,入库日期,定价,进货价,备注,"
                     "拥有数量,是否借出,被借次数) values(?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
        // Date of book 17: year 10 + 17 % 16 = 11, month 1 + 17 % 12 = 6, day 1 + 17 % 28 = 18,
        // giving "2011-06-18 00:00:00". 是否借出 starts at 0 for every book.
        for (long long n = 1; n <= books; ++n) {
            ins.text(1, Code(n, '9'));
            ins.text(2, "B" + std::to_string(n));
            ins.text(3, title());
            ins.text(4, "PY" + std::to_string(n % 997));
            ins.text(5, pick(kTypes));
            ins.text(6, pick(kSurnames) + pick(kSyllables));
            ins.text(7, pick(kPublishers));
            char date[32];
            std::snprintf(date, sizeof date, "20%02d-%02d-%02d 00:00:00", 10 + static_cast<int>(n % 16),
                          1 + static_cast<int>(n % 12), 1 + static_cast<int>(n % 28));
            ins.text(8, date);
            // Price ranges from 10.00 to 99.99 and purchase price from 5.00 to 54.99, both in
            // steps of 0.01.
            ins.real(9, static_cast<double>(1000 + random() % 9000) / 100.0);
            ins.real(10, static_cast<double>(500 + random() % 5000) / 100.0);
            // Every 50th book gets the series remark; all other books get an empty remark.
            ins.text(11, n % 50 == 0 ? "套书系列" : "");
            ins.integer(12, 1 + static_cast<long long>(random() % 3));
            ins.integer(13, 0);
            ins.integer(14, static_cast<long long>(random() % 40));
            if (!ins.step())
                return 1;
        }
    }
    {
        Inserter ins(db,
                     "insert into 会员表(会员编号,会员姓名,姓名拼音,登记日期,会员类型,性别,联系电话,联系地址,帐户金额) "
                     "values(?,?,?,?,?,?,?,?,?)");
        for (long long n = 1; n <= members; ++n) {
            ins.text(1, Code(n, '0'));
            ins.text(2, pick(kSurnames) + pick(kSyllables));
            ins.text(3, "M" + std::to_string(n % 101));
            ins.text(4, "2020-01-01 00:00:00");
            ins.text(5, pick(kMemberTypes));
            ins.text(6, n % 2 ? "男" : "女");
            // Member 5 gets the phone number "13910000005".
            ins.text(7, "139" + std::to_string(10000000 + n));
            ins.text(8, "书香路" + std::to_string(n) + "号");
            ins.real(9, static_cast<double>(random() % 50000) / 100.0);
            if (!ins.step())
                return 1;
        }
    }
    // Skipping this block when either count is 0 avoids taking random() modulo zero in the lines
    // below.
    if (members > 0 && books > 0) {
        Inserter ins(
            db,
            "insert into 租借表(会员编号,会员姓名,条形码,图书编号,图书名称,本书押金,借书日期,日租金,合计租金,是否归还) "
            "values(?,?,?,?,?,?,?,?,?,?)");
        for (long long n = 1; n <= rentals; ++n) {
            const long long member = 1 + static_cast<long long>(random() % static_cast<unsigned long long>(members));
            const long long book = 1 + static_cast<long long>(random() % static_cast<unsigned long long>(books));
            // Rentals whose number is a multiple of ten stay open, with total rent 0 and 是否归还 set
            // to 否. All other rentals are returned, with total rent 2.5.
            const bool open = n % 10 == 0;
            ins.text(1, Code(member, '0'));
            ins.text(2, pick(kSurnames) + pick(kSyllables));
            ins.text(3, Code(book, '9'));
            ins.text(4, "B" + std::to_string(book));
            ins.text(5, title());
            ins.real(6, 30.0);
            ins.text(7, "2026-11-" + std::to_string(1 + n % 28));
            ins.real(8, 0.5);
            ins.real(9, open ? 0.0 : 2.5);
            ins.text(10, open ? "否" : "是");
            if (!ins.step())
                return 1;
        }
    }
    // After the commit, the TRUNCATE checkpoint moves any write-ahead log content into the
    // database file and empties the log, so the file alone holds every row.
    if (!Exec(db, "COMMIT") || !Exec(db, "PRAGMA wal_checkpoint(TRUNCATE)"))
        return 1;
    sqlite3_close(db);
    // The time shown includes creating the schema as well as the inserts.
    std::printf("gen_db: %lld books, %lld members, %lld rentals in %.1f s\n", books, members, rentals,
                static_cast<double>(timer.elapsed()) / 1000.0);
    return 0;
}
