-- The account ledger kept append-only on a server: the workstations' role
-- (scripts/server-setup.sh) may add ledger rows and read them, never change
-- or remove them, and may change a member's 帐户金额 only as a posting
-- does: in the transaction that writes the ledger row holding the new
-- balance. Made with the tables, and by the tables' owner's first opening
-- of a database made before (store/pgbackend.cpp); run again it replaces
-- what it made.
--
-- The checks bind every role but the tables' owner (and the server's
-- superusers), who may drop them anyway: the owner's copy and restore of
-- a whole database, with its history, pass unchecked. The owner is let
-- through in the triggers' conditions, so its writes queue no check for
-- the commit (a copy makes the indexes of a table again after its rows,
-- which a check still waiting on the table would refuse).
--
-- Each ledger row, as it is inserted, must name a member that is there,
-- hold that member's 帐户金额 as its 余额, and follow the member's previous
-- row: 上一笔余额 + 金额 = 余额, its key after that row's. The member's row
-- is locked meanwhile, so two writers' rows of one member chain in order.
-- A change of 帐户金额 (or of the key that binds a member to its rows), and
-- a new member with a balance other than 0, must by the commit be followed
-- by a ledger row of this transaction holding the balance the member then
-- has. The functions run in the writer's name: it reads both tables anyway.

-- Run inside the transaction that makes it: the drops of triggers not made
-- yet would otherwise each send a notice.
SET LOCAL client_min_messages = warning;

-- Whether the writer is the table's owner (or a member of its role).
CREATE OR REPLACE FUNCTION vx_ledger_exempt(tbl oid) RETURNS boolean LANGUAGE sql STABLE AS $$
    SELECT pg_has_role(current_user, c.relowner, 'USAGE') FROM pg_class c WHERE c.oid = tbl
$$;

CREATE OR REPLACE FUNCTION vx_ledger_row_check() RETURNS trigger LANGUAGE plpgsql
SET search_path FROM CURRENT AS $$
DECLARE
    balance double precision;
    prev_key bigint;
    prev_balance double precision;
BEGIN
    SELECT coalesce(m.帐户金额, 0) INTO balance FROM 会员表 m WHERE m.自动编号 = NEW.会员自动编号 FOR UPDATE;
    IF NOT FOUND THEN
        RAISE EXCEPTION '帐户明细只能记入现有会员的帐户（会员自动编号 %），没有记入', coalesce(NEW.会员自动编号::text, '空')
            USING ERRCODE = 'check_violation';
    END IF;
    IF coalesce(NEW.余额, 0) <> balance THEN
        RAISE EXCEPTION '帐户明细的余额 % 与会员（自动编号 %）的帐户金额 % 不符，没有记入',
            coalesce(NEW.余额, 0), NEW.会员自动编号, balance USING ERRCODE = 'check_violation';
    END IF;
    SELECT l.自动编号, coalesce(l.余额, 0) INTO prev_key, prev_balance FROM 帐户明细表 l
     WHERE l.会员自动编号 = NEW.会员自动编号 ORDER BY l.自动编号 DESC LIMIT 1;
    IF NOT FOUND THEN
        prev_balance := 0; -- an account opens at 0
    ELSIF NEW.自动编号 <= prev_key THEN
        RAISE EXCEPTION '帐户明细的编号 % 不在会员（自动编号 %）上一笔明细（编号 %）之后，没有记入',
            NEW.自动编号, NEW.会员自动编号, prev_key USING ERRCODE = 'check_violation';
    END IF;
    -- The close of an account pays back the balance the window showed,
    -- which may differ from the stored one in its last bits.
    IF abs(prev_balance + coalesce(NEW.金额, 0) - balance) > 0.000001 THEN
        RAISE EXCEPTION '帐户明细的余额 % 不等于会员（自动编号 %）上一笔余额 % 加本笔金额 %，没有记入',
            balance, NEW.会员自动编号, prev_balance, coalesce(NEW.金额, 0) USING ERRCODE = 'check_violation';
    END IF;
    RETURN NEW;
END $$;

CREATE OR REPLACE FUNCTION vx_balance_posted_check() RETURNS trigger LANGUAGE plpgsql
SET search_path FROM CURRENT AS $$
DECLARE
    balance double precision;
    last_balance double precision;
    last_here boolean;
BEGIN
    SELECT coalesce(m.帐户金额, 0) INTO balance FROM 会员表 m WHERE m.自动编号 = NEW.自动编号;
    IF NOT FOUND THEN
        RETURN NULL; -- removed in the same transaction (an account closed)
    END IF;
    SELECT coalesce(l.余额, 0), l.xmin = pg_current_xact_id()::xid INTO last_balance, last_here FROM 帐户明细表 l
     WHERE l.会员自动编号 = NEW.自动编号 ORDER BY l.自动编号 DESC LIMIT 1;
    IF NOT FOUND OR NOT last_here OR last_balance <> balance THEN
        RAISE EXCEPTION '会员（自动编号 %）的帐户金额改为 % 却没有记入帐户明细，没有保存', NEW.自动编号, balance
            USING ERRCODE = 'check_violation';
    END IF;
    RETURN NULL;
END $$;

DROP TRIGGER IF EXISTS vx_ledger_row ON 帐户明细表;
CREATE TRIGGER vx_ledger_row BEFORE INSERT ON 帐户明细表
    FOR EACH ROW WHEN (NOT vx_ledger_exempt('帐户明细表'::regclass))
    EXECUTE FUNCTION vx_ledger_row_check();
DROP TRIGGER IF EXISTS vx_balance_changed ON 会员表;
CREATE CONSTRAINT TRIGGER vx_balance_changed AFTER UPDATE OF 帐户金额, 自动编号 ON 会员表
    DEFERRABLE INITIALLY DEFERRED FOR EACH ROW
    WHEN ((OLD.帐户金额 IS DISTINCT FROM NEW.帐户金额 OR OLD.自动编号 IS DISTINCT FROM NEW.自动编号)
          AND NOT vx_ledger_exempt('会员表'::regclass))
    EXECUTE FUNCTION vx_balance_posted_check();
DROP TRIGGER IF EXISTS vx_balance_opened ON 会员表;
CREATE CONSTRAINT TRIGGER vx_balance_opened AFTER INSERT ON 会员表
    DEFERRABLE INITIALLY DEFERRED FOR EACH ROW
    WHEN (coalesce(NEW.帐户金额, 0) <> 0 AND NOT vx_ledger_exempt('会员表'::regclass))
    EXECUTE FUNCTION vx_balance_posted_check();

-- The resets of the administration window that empty the ledger
-- (admin/adminsession.h): the members with their ledger ('会员'), or every
-- table the reset of everything empties ('全部'), in the owner's name, as
-- the workstations' role may not delete ledger rows. Nothing else: the
-- ledger never goes without the members whose money it records, and not
-- while a copy is out (its deposit is a member's money).
CREATE OR REPLACE FUNCTION vx_reset_accounts(what text) RETURNS void LANGUAGE plpgsql SECURITY DEFINER
SET search_path FROM CURRENT AS $$
BEGIN
    IF what IS NULL OR what NOT IN ('会员', '全部') THEN
        RAISE EXCEPTION '没有这种初始化：%', coalesce(what, '空') USING ERRCODE = 'invalid_parameter_value';
    END IF;
    LOCK TABLE 会员表, 租借表, 帐户明细表 IN EXCLUSIVE MODE;
    IF EXISTS (SELECT 1 FROM 租借表 WHERE 是否归还 = '否') THEN
        RAISE EXCEPTION '还有图书借出未还，不能清空会员表和帐户明细表。请先办理还书。'
            USING ERRCODE = 'check_violation';
    END IF;
    DELETE FROM 会员表;
    IF what = '全部' THEN
        DELETE FROM 图书表;
        DELETE FROM 图书类型表;
        DELETE FROM 租借表;
    END IF;
    DELETE FROM 帐户明细表;
END $$;
REVOKE ALL ON FUNCTION vx_reset_accounts(text) FROM PUBLIC;
