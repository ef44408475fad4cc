-- The database of the library: five tables, the staff and the account ledger. Text compares without regard to
-- case; numeric columns reject a text that is no number (a quoted number is
-- converted by the column's affinity after the check); dates are stored as
-- 'YYYY-MM-DD HH:MM:SS'. A book's prices are 0 to 1,000,000 and its counts
-- whole numbers from 0 to 1,000,000 (the range checks compare the converted
-- value: this SQLite checks before it converts a quoted number). Amounts of
-- money (a balance, a rental's deposit and rents, a type's daily rent, a
-- ledger row's amount and balance) are finite and within ±100,000,000 (an
-- infinity is no number between the bounds); a file made before those
-- checks gets triggers that refuse the same when it is opened
-- (store/moneyguard.h). Besides the lookup fields, the fields the lists sort
-- by carry indexes, so a sorted list with a row limit reads only its rows.
-- The book type index also holds the counters summed per type by the
-- statistics, which then read the index alone, never the whole table.

CREATE TABLE 图书表 (
    自动编号 INTEGER PRIMARY KEY AUTOINCREMENT,
    条形码 TEXT COLLATE NOCASE,
    图书编号 TEXT COLLATE NOCASE,
    图书名称 TEXT COLLATE NOCASE,
    书名拼音 TEXT COLLATE NOCASE,
    类型 TEXT COLLATE NOCASE,
    作者 TEXT COLLATE NOCASE,
    出版社 TEXT COLLATE NOCASE,
    入库日期 DATE,
    定价 REAL CONSTRAINT ck_图书表_定价 CHECK (CAST(定价 AS REAL) = 定价)
        CONSTRAINT ck_图书表_定价_范围 CHECK (CAST(定价 AS REAL) BETWEEN 0 AND 1000000),
    进货价 REAL CONSTRAINT ck_图书表_进货价 CHECK (CAST(进货价 AS REAL) = 进货价)
        CONSTRAINT ck_图书表_进货价_范围 CHECK (CAST(进货价 AS REAL) BETWEEN 0 AND 1000000),
    备注 TEXT COLLATE NOCASE,
    拥有数量 INTEGER CONSTRAINT ck_图书表_拥有数量 CHECK (CAST(拥有数量 AS INTEGER) = 拥有数量)
        CONSTRAINT ck_图书表_拥有数量_范围 CHECK (CAST(拥有数量 AS INTEGER) BETWEEN 0 AND 1000000),
    是否借出 INTEGER DEFAULT 0 CONSTRAINT ck_图书表_是否借出 CHECK (CAST(是否借出 AS INTEGER) = 是否借出)
        CONSTRAINT ck_图书表_是否借出_范围 CHECK (CAST(是否借出 AS INTEGER) BETWEEN 0 AND 1000000),
    被借次数 INTEGER DEFAULT 0 CONSTRAINT ck_图书表_被借次数 CHECK (CAST(被借次数 AS INTEGER) = 被借次数)
        CONSTRAINT ck_图书表_被借次数_范围 CHECK (CAST(被借次数 AS INTEGER) BETWEEN 0 AND 1000000)
);
CREATE INDEX ix_图书表_条形码 ON 图书表 (条形码);
CREATE INDEX ix_图书表_类型 ON 图书表 (类型, 被借次数, 拥有数量, 是否借出);
CREATE INDEX ix_图书表_被借次数 ON 图书表 (被借次数);

CREATE TABLE 会员表 (
    自动编号 INTEGER PRIMARY KEY AUTOINCREMENT,
    会员编号 TEXT COLLATE NOCASE,
    会员姓名 TEXT COLLATE NOCASE,
    姓名拼音 TEXT COLLATE NOCASE,
    登记日期 DATE,
    会员类型 TEXT COLLATE NOCASE,
    性别 TEXT COLLATE NOCASE,
    联系电话 TEXT COLLATE NOCASE,
    联系地址 TEXT COLLATE NOCASE,
    帐户金额 REAL DEFAULT 0 CONSTRAINT ck_会员表_帐户金额 CHECK (CAST(帐户金额 AS REAL) = 帐户金额)
        CONSTRAINT ck_会员表_帐户金额_范围 CHECK (CAST(帐户金额 AS REAL) BETWEEN -100000000 AND 100000000),
    会员状态 TEXT COLLATE NOCASE DEFAULT '正常',
    借书本数 INTEGER DEFAULT 0 CONSTRAINT ck_会员表_借书本数 CHECK (CAST(借书本数 AS INTEGER) = 借书本数)
);
CREATE INDEX ix_会员表_会员编号 ON 会员表 (会员编号);
CREATE INDEX ix_会员表_帐户金额 ON 会员表 (帐户金额);

CREATE TABLE 租借表 (
    自动编号 INTEGER PRIMARY KEY AUTOINCREMENT,
    会员编号 TEXT COLLATE NOCASE,
    会员姓名 TEXT COLLATE NOCASE,
    条形码 TEXT COLLATE NOCASE,
    图书编号 TEXT COLLATE NOCASE,
    图书名称 TEXT COLLATE NOCASE,
    本书押金 REAL CONSTRAINT ck_租借表_本书押金 CHECK (CAST(本书押金 AS REAL) = 本书押金)
        CONSTRAINT ck_租借表_本书押金_范围 CHECK (CAST(本书押金 AS REAL) BETWEEN -100000000 AND 100000000),
    借书日期 DATE,
    日租金 REAL CONSTRAINT ck_租借表_日租金 CHECK (CAST(日租金 AS REAL) = 日租金)
        CONSTRAINT ck_租借表_日租金_范围 CHECK (CAST(日租金 AS REAL) BETWEEN -100000000 AND 100000000),
    合计租金 REAL DEFAULT 0 CONSTRAINT ck_租借表_合计租金 CHECK (CAST(合计租金 AS REAL) = 合计租金)
        CONSTRAINT ck_租借表_合计租金_范围 CHECK (CAST(合计租金 AS REAL) BETWEEN -100000000 AND 100000000),
    是否归还 TEXT COLLATE NOCASE DEFAULT '否',
    -- 图书表.自动编号 of the copy lent: its return counts that row back in.
    -- Empty in a rental written before it was kept (found by the three
    -- fields above). Last, as a database of the older shape gets it.
    图书自动编号 INTEGER CONSTRAINT ck_租借表_图书自动编号 CHECK (CAST(图书自动编号 AS INTEGER) = 图书自动编号)
);
CREATE INDEX ix_租借表_会员编号_是否归还 ON 租借表 (会员编号, 是否归还);
CREATE INDEX ix_租借表_条形码 ON 租借表 (条形码);
CREATE INDEX ix_租借表_合计租金 ON 租借表 (合计租金);
-- The deposits out now (日结) are summed from this index alone.
CREATE INDEX ix_租借表_是否归还 ON 租借表 (是否归还, 自动编号, 本书押金);

CREATE TABLE 图书类型表 (
    自动编号 INTEGER PRIMARY KEY AUTOINCREMENT,
    图书类型编号 TEXT COLLATE NOCASE,
    图书类型名称 TEXT COLLATE NOCASE,
    图书类型租金 REAL CONSTRAINT ck_图书类型表_图书类型租金 CHECK (CAST(图书类型租金 AS REAL) = 图书类型租金)
        CONSTRAINT ck_图书类型表_图书类型租金_范围 CHECK (CAST(图书类型租金 AS REAL) BETWEEN -100000000 AND 100000000),
    添加时间 DATETIME DEFAULT (datetime('now', 'localtime'))
);

CREATE TABLE 会员类型表 (
    自动编号 INTEGER PRIMARY KEY AUTOINCREMENT,
    会员类型编号 TEXT COLLATE NOCASE,
    会员类型名称 TEXT COLLATE NOCASE,
    会员类型租金率 REAL CONSTRAINT ck_会员类型表_会员类型租金率 CHECK (CAST(会员类型租金率 AS REAL) = 会员类型租金率),
    添加时间 DATETIME DEFAULT (datetime('now', 'localtime'))
);

-- The posting record: the number each posting of loans or money was given
-- by its workstation, written in the posting's transaction, so that a
-- posting whose connection was lost at its commit can be asked after
-- (store/postingrecord.h). A database made before it gets it on its first
-- opening.
CREATE TABLE 过账记录 (
    编号 TEXT PRIMARY KEY,
    发生时间 DATETIME,
    操作员 TEXT COLLATE NOCASE
);

-- The staff who may log in: 职员姓名 is the log-in name, 角色 one of 店员,
-- 主管, 管理员, 密码 the Argon2id hash of the password (never the password
-- itself), 状态 在职 or 停用 (a member of staff who left is disabled, never
-- deleted: the ledger names them). A database made before staff accounts
-- gets the table, empty, on its first opening; the resets never empty it.
CREATE TABLE 职员表 (
    自动编号 INTEGER PRIMARY KEY AUTOINCREMENT,
    职员姓名 TEXT COLLATE NOCASE UNIQUE,
    角色 TEXT COLLATE NOCASE,
    密码 TEXT,
    状态 TEXT COLLATE NOCASE DEFAULT '在职',
    登记时间 DATETIME
);

-- The account ledger: one row for each change of a member's 帐户金额, written
-- in the transaction of the change, after the member's row is updated (the
-- update's lock orders two workstations' rows of one member as their
-- balances changed). 金额 is signed (money into the account above 0, out
-- of it below); 余额 is the stored balance right after the change; 租借编号
-- is the rental's key for a deposit, its return and the rent. A database
-- made before the ledger was kept gets the table on its first opening, with
-- one opening row (期初) per member holding the balance of that moment.
-- This table stays the last of this file: that opening reads it from here.
CREATE TABLE 帐户明细表 (
    自动编号 INTEGER PRIMARY KEY AUTOINCREMENT,
    发生时间 DATETIME,
    会员自动编号 INTEGER CONSTRAINT ck_帐户明细表_会员自动编号 CHECK (CAST(会员自动编号 AS INTEGER) = 会员自动编号),
    会员编号 TEXT COLLATE NOCASE,
    会员姓名 TEXT COLLATE NOCASE,
    类别 TEXT COLLATE NOCASE,
    金额 REAL CONSTRAINT ck_帐户明细表_金额 CHECK (CAST(金额 AS REAL) = 金额)
        CONSTRAINT ck_帐户明细表_金额_范围 CHECK (CAST(金额 AS REAL) BETWEEN -100000000 AND 100000000),
    余额 REAL CONSTRAINT ck_帐户明细表_余额 CHECK (CAST(余额 AS REAL) = 余额)
        CONSTRAINT ck_帐户明细表_余额_范围 CHECK (CAST(余额 AS REAL) BETWEEN -100000000 AND 100000000),
    操作员 TEXT COLLATE NOCASE,
    租借编号 INTEGER CONSTRAINT ck_帐户明细表_租借编号 CHECK (CAST(租借编号 AS INTEGER) = 租借编号),
    备注 TEXT COLLATE NOCASE,
    操作员编号 INTEGER CONSTRAINT ck_帐户明细表_操作员编号 CHECK (CAST(操作员编号 AS INTEGER) = 操作员编号)
);
-- A member's movements in order, with every column the statement and the
-- reconciliation read: a member's rows lie scattered over the table, the
-- index's entries of one member side by side.
CREATE INDEX ix_帐户明细表_会员 ON 帐户明细表 (会员自动编号, 自动编号, 发生时间, 类别, 金额, 余额, 操作员, 租借编号, 备注);
-- A period's movements by time; the kind, operator and amount in the index
-- let the day's takings group and sum them without reading the table.
CREATE INDEX ix_帐户明细表_发生时间 ON 帐户明细表 (发生时间, 类别, 操作员, 金额);
