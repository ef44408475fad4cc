-- Row counts of the five tables, kept by the server as rows come and go, so
-- that the count of a whole table (the main window asks for three when it
-- starts) is read at once instead of by a scan of a million rows.
--
-- A statement-level trigger adds the rows a statement inserted and takes
-- away those it deleted, in the statement's own transaction: a rolled-back
-- change leaves the count as it was, and a read transaction sees the count
-- of its own snapshot. Concurrent writers queue on the table's count row
-- only until they commit; each statement touches the row of one table, so
-- they cannot deadlock on it. The counts are set from the tables themselves
-- when the triggers are made, so this also serves a database that has rows.

CREATE TABLE vx_rowcount (
    tbl text COLLATE "C" PRIMARY KEY,
    n bigint NOT NULL
);

CREATE FUNCTION vx_count_inserted() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    UPDATE vx_rowcount SET n = n + (SELECT count(*) FROM vx_new) WHERE tbl = TG_TABLE_NAME::text;
    RETURN NULL;
END $$;

CREATE FUNCTION vx_count_deleted() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    UPDATE vx_rowcount SET n = n - (SELECT count(*) FROM vx_old) WHERE tbl = TG_TABLE_NAME::text;
    RETURN NULL;
END $$;

CREATE FUNCTION vx_count_truncated() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    UPDATE vx_rowcount SET n = 0 WHERE tbl = TG_TABLE_NAME::text;
    RETURN NULL;
END $$;

DO $$
DECLARE
    t text;
BEGIN
    FOREACH t IN ARRAY ARRAY['图书表', '会员表', '租借表', '图书类型表', '会员类型表'] LOOP
        EXECUTE format('INSERT INTO vx_rowcount SELECT %L, count(*) FROM %I', t, t);
        EXECUTE format('CREATE TRIGGER vx_count_inserted AFTER INSERT ON %I REFERENCING NEW TABLE AS vx_new '
                       'FOR EACH STATEMENT EXECUTE FUNCTION vx_count_inserted()', t);
        EXECUTE format('CREATE TRIGGER vx_count_deleted AFTER DELETE ON %I REFERENCING OLD TABLE AS vx_old '
                       'FOR EACH STATEMENT EXECUTE FUNCTION vx_count_deleted()', t);
        EXECUTE format('CREATE TRIGGER vx_count_truncated AFTER TRUNCATE ON %I '
                       'FOR EACH STATEMENT EXECUTE FUNCTION vx_count_truncated()', t);
    END LOOP;
END $$;
