-- Schema of the freight administration database: the ULID generator, the
-- fourteen tables, their indexes and foreign keys, and the row counts the
-- database keeps for the listings. Runs on an empty database, with psql or as
-- one multi-statement exec; needs no extension. Its last part (from "Brought
-- up to date") can also run on a database made by an earlier version of this
-- file, any number of times: scripts/upgrade-db.sh runs it there.

-- A ULID as 26 characters of Crockford base 32: 48 bits of Unix time in
-- milliseconds, then 80 random bits, most significant bits first. The random
-- bits are the ten fully random bytes of a version 4 UUID (bytes 0-5 and
-- 9-12; bytes 6 and 8 carry the version and variant bits).
CREATE FUNCTION generate_ulid() RETURNS text
LANGUAGE plpgsql VOLATILE AS $$
DECLARE
  alphabet CONSTANT text := '0123456789ABCDEFGHJKMNPQRSTVWXYZ';
  millis bigint := floor(extract(epoch FROM clock_timestamp()) * 1000);
  uuid_bytes bytea := uuid_send(gen_random_uuid());
  bits bytea;
  ulid text := '';
  digit int;
  k int;
BEGIN
  bits := substring(int8send(millis) FROM 3 FOR 6)
          || substring(uuid_bytes FROM 1 FOR 6)
          || substring(uuid_bytes FROM 10 FOR 4);
  -- 26 digits of 5 bits cover 130 bits: the first digit carries two leading
  -- zero bits and the top three bits of the 128.
  FOR i IN 0..25 LOOP
    digit := 0;
    FOR j IN 0..4 LOOP
      k := i * 5 + j - 2;
      digit := digit * 2;
      IF k >= 0 THEN
        -- get_bit numbers the bits of each byte from its least significant one.
        digit := digit + get_bit(bits, (k / 8) * 8 + 7 - k % 8);
      END IF;
    END LOOP;
    ulid := ulid || substr(alphabet, digit + 1, 1);
  END LOOP;
  RETURN ulid;
END;
$$;

CREATE TABLE province (
  id character(26) NOT NULL DEFAULT generate_ulid(),
  name character varying(255),
  created_by character(26),
  created_on timestamp without time zone,
  updated_by character(26),
  updated_on timestamp without time zone,
  merchant_id character(26),
  CONSTRAINT province_pkey PRIMARY KEY (id)
);
CREATE INDEX province_name_idx ON province (name);
CREATE INDEX province_upper_name_idx ON province (UPPER(name));
CREATE INDEX province_created_by_idx ON province (created_by);
CREATE INDEX province_merchant_id_idx ON province (merchant_id);

CREATE TABLE city (
  id character(26) NOT NULL DEFAULT generate_ulid(),
  name character varying(255),
  province_id character(26),
  created_by character(26),
  created_on timestamp without time zone,
  updated_by character(26),
  updated_on timestamp without time zone,
  merchant_id character(26),
  port character varying(255),
  CONSTRAINT city_pkey PRIMARY KEY (id)
);
CREATE INDEX city_name_idx ON city (name);
CREATE INDEX city_upper_name_idx ON city (UPPER(name));
CREATE INDEX city_province_id_idx ON city (province_id);
CREATE INDEX city_created_by_idx ON city (created_by);
CREATE INDEX city_merchant_id_idx ON city (merchant_id);

CREATE TABLE district (
  id character(26) NOT NULL DEFAULT generate_ulid(),
  name character varying(255),
  province_id character(26),
  city_id character(26),
  created_by character(26),
  created_on timestamp without time zone,
  updated_by character(26),
  updated_on timestamp without time zone,
  merchant_id character(26),
  CONSTRAINT district_pkey PRIMARY KEY (id)
);
CREATE INDEX district_name_idx ON district (name);
CREATE INDEX district_upper_name_idx ON district (UPPER(name));
CREATE INDEX district_province_id_idx ON district (province_id);
CREATE INDEX district_city_id_idx ON district (city_id);
CREATE INDEX district_created_by_idx ON district (created_by);
CREATE INDEX district_merchant_id_idx ON district (merchant_id);

CREATE TABLE subdistrict (
  id character(26) NOT NULL DEFAULT generate_ulid(),
  name character varying(255),
  province_id character(26),
  city_id character(26),
  district_id character(26),
  created_by character(26),
  created_on timestamp without time zone,
  updated_by character(26),
  updated_on timestamp without time zone,
  merchant_id character(26),
  CONSTRAINT subdistrict_pkey PRIMARY KEY (id)
);
-- These index names are spelled "subdistrit" on purpose: deployed databases
-- carry them under that name.
CREATE INDEX subdistrit_name_idx ON subdistrict (name);
CREATE INDEX subdistrict_upper_name_idx ON subdistrict (UPPER(name));
CREATE INDEX subdistrit_province_id_idx ON subdistrict (province_id);
CREATE INDEX subdistrit_city_id_idx ON subdistrict (city_id);
CREATE INDEX subdistrit_district_id_idx ON subdistrict (district_id);
CREATE INDEX subdistrit_created_by_idx ON subdistrict (created_by);
CREATE INDEX subdistrict_merchant_id_idx ON subdistrict (merchant_id);

CREATE TABLE postal_code (
  id character(26) NOT NULL DEFAULT generate_ulid(),
  postal_code character varying(255),
  province_id character(26),
  city_id character(26),
  district_id character(26),
  subdistrict_id character(26),
  created_by character(26),
  created_on timestamp without time zone,
  updated_by character(26),
  -- Text, not a timestamp: local time with its zone offset, e.g.
  -- 2024-05-01 10:20:30.1234+07:00.
  updated_on character varying,
  merchant_id character(26),
  CONSTRAINT postal_code_pkey PRIMARY KEY (id)
);
CREATE INDEX postal_code_postal_code_idx ON postal_code (postal_code);
CREATE INDEX postal_code_upper_postal_code_idx ON postal_code (UPPER(postal_code));
CREATE INDEX postal_code_province_id_idx ON postal_code (province_id);
CREATE INDEX postal_code_city_id_idx ON postal_code (city_id);
CREATE INDEX postal_code_district_id_idx ON postal_code (district_id);
CREATE INDEX postal_code_subdistrict_id_idx ON postal_code (subdistrict_id);
CREATE INDEX postal_code_created_by_idx ON postal_code (created_by);
CREATE INDEX postal_code_merchant_id_idx ON postal_code (merchant_id);

CREATE TABLE moda (
  id character(26) NOT NULL DEFAULT generate_ulid(),
  name character varying(255),
  merchant_id character(26),
  created_by character(26),
  created_on timestamp without time zone DEFAULT now(),
  updated_by character(26),
  updated_on timestamp without time zone DEFAULT now(),
  CONSTRAINT moda_pkey PRIMARY KEY (id)
);
CREATE INDEX moda_name_idx ON moda (name);
CREATE INDEX moda_merchant_id_idx ON moda (merchant_id);
CREATE INDEX moda_created_by_idx ON moda (created_by);

CREATE TABLE package_type (
  id character(26) NOT NULL DEFAULT generate_ulid(),
  name character varying(255),
  merchant_id character(26),
  created_by character(26),
  created_on timestamp without time zone DEFAULT now(),
  updated_by character(26),
  updated_on timestamp without time zone,
  CONSTRAINT package_type_pkey PRIMARY KEY (id)
);
CREATE INDEX package_type_name_idx ON package_type (name);
CREATE INDEX package_type_merchant_id_idx ON package_type (merchant_id);

CREATE TABLE cost_component (
  id character(26) NOT NULL DEFAULT generate_ulid(),
  name character varying(255),
  merchant_id character(26),
  created_by character(26),
  created_on timestamp without time zone DEFAULT now(),
  updated_by character(26),
  updated_on timestamp without time zone DEFAULT now(),
  inc integer,
  code character varying(100),
  value character varying(255),
  component_type integer NOT NULL,
  unit_type integer NOT NULL,
  CONSTRAINT cost_component_pkey PRIMARY KEY (id)
);
COMMENT ON COLUMN cost_component.component_type IS '0. Input 1. Formula';
COMMENT ON COLUMN cost_component.unit_type IS '0 Number 1. Percent';
CREATE INDEX cost_component_name_idx ON cost_component (name);
CREATE INDEX cost_component_merchant_id_idx ON cost_component (merchant_id);
CREATE INDEX cost_component_created_by_idx ON cost_component (created_by);

CREATE TABLE basic_pricing (
  id character(26) NOT NULL DEFAULT generate_ulid(),
  province_source_id character(26),
  city_source_id character(26),
  district_source_id character(26),
  subdistrict_source_id character(26),
  postal_code_source_id character(26),
  province_destination_id character(26),
  city_destination_id character(26),
  district_destination_id character(26),
  subdistrict_destination_id character(26),
  postal_code_destination_id character(26),
  merchant_id character(26),
  created_by character(26),
  created_on timestamp without time zone DEFAULT now(),
  updated_by character(26),
  updated_on timestamp without time zone DEFAULT now(),
  package_type_id character(26),
  moda_id character(26),
  lead_time character varying(10),
  minimum_weight real,
  CONSTRAINT basic_pricing_pkey PRIMARY KEY (id)
);
CREATE INDEX basic_pricing_province_source_id_idx ON basic_pricing (province_source_id);
CREATE INDEX basic_pricing_city_source_id_idx ON basic_pricing (city_source_id);
CREATE INDEX basic_pricing_district_source_id_idx ON basic_pricing (district_source_id);
CREATE INDEX basic_pricing_subdistrict_source_id_idx ON basic_pricing (subdistrict_source_id);
CREATE INDEX basic_pricing_postal_code_source_id_idx ON basic_pricing (postal_code_source_id);
CREATE INDEX basic_pricing_province_destination_id_idx ON basic_pricing (province_destination_id);
CREATE INDEX basic_pricing_city_destination_id_idx ON basic_pricing (city_destination_id);
CREATE INDEX basic_pricing_district_destination_id_idx ON basic_pricing (district_destination_id);
CREATE INDEX basic_pricing_subdistrict_destination_id_idx ON basic_pricing (subdistrict_destination_id);
CREATE INDEX basic_pricing_postal_code_destination_id_idx ON basic_pricing (postal_code_destination_id);
CREATE INDEX basic_pricing_area_merchant_id_idx ON basic_pricing (merchant_id);
CREATE INDEX basic_pricing_area_created_by_idx ON basic_pricing (created_by);
CREATE INDEX basic_pricing_package_type_id_idx ON basic_pricing (package_type_id);
CREATE INDEX basic_pricing_moda_id_idx ON basic_pricing (moda_id);

CREATE TABLE basic_pricing_component (
  id character(26) NOT NULL DEFAULT generate_ulid(),
  cost_component_id character(26),
  value character varying(255),
  basic_pricing_id character(26),
  CONSTRAINT basic_pricing_component_pkey PRIMARY KEY (id)
);
CREATE INDEX basic_pricing_component_cost_component_id_idx ON basic_pricing_component (cost_component_id);
CREATE INDEX basic_pricing_component_basic_pricing_id_idx ON basic_pricing_component (basic_pricing_id);

CREATE TABLE activity_log (
  id character(26) NOT NULL DEFAULT generate_ulid(),
  table_name character varying(100) NOT NULL,
  record_id character(26) NOT NULL,
  action character varying(20) NOT NULL,
  old_data jsonb,
  new_data jsonb,
  cascade_data jsonb,
  user_id character(26) NOT NULL,
  user_name character varying(255) NOT NULL,
  merchant_id character(26),
  created_on timestamp without time zone DEFAULT now(),
  CONSTRAINT activity_log_pkey PRIMARY KEY (id)
);
-- Its indexes are made at the end of this file.

CREATE TABLE merchant (
  id character(26) NOT NULL DEFAULT generate_ulid(),
  name character varying(255),
  address character varying(500),
  email character varying(200),
  telp character varying(50),
  additional_information jsonb DEFAULT '{}'::jsonb,
  active boolean DEFAULT true,
  created_by character(26),
  created_on timestamp without time zone DEFAULT now(),
  updated_by character(26),
  updated_on timestamp without time zone DEFAULT now(),
  province_id character(26),
  city_id character(26),
  district_id character(26),
  subdistrict_id character(26),
  -- Holds a postal code id but declares no relation.
  postal_code character(26),
  CONSTRAINT merchant_pkey PRIMARY KEY (id)
);
CREATE INDEX merchant_name_idx ON merchant (address, email, name, telp);
CREATE INDEX merchant_additional_information_idx ON merchant (additional_information);
CREATE INDEX merchant_province_id_idx ON merchant (province_id);
CREATE INDEX merchant_city_id_idx ON merchant (city_id);
CREATE INDEX merchant_district_id_idx ON merchant (district_id);
CREATE INDEX merchant_subdistrict_id_idx ON merchant (subdistrict_id);
CREATE INDEX merchant_postal_code_idx ON merchant (postal_code);
CREATE INDEX merchant_created_by_idx ON merchant (created_by);

CREATE TABLE users (
  id character(26) NOT NULL DEFAULT generate_ulid(),
  merchant_id character(26),
  nick_name character varying(100),
  email character varying(200),
  password character varying(300),
  is_active boolean DEFAULT true,
  users_role_id character(26),
  blocked boolean,
  blocked_notes character varying(500),
  created_by character(26),
  created_on timestamp without time zone DEFAULT now(),
  updated_by character(26),
  updated_on timestamp without time zone DEFAULT now(),
  CONSTRAINT users_pkey PRIMARY KEY (id)
);
CREATE INDEX users_merchant_id_idx ON users (merchant_id);
CREATE INDEX users_nick_name_idx ON users (email, nick_name);
CREATE INDEX users_created_by_idx ON users (created_by);
CREATE INDEX users_users_role_id_idx ON users (users_role_id);

CREATE TABLE users_roles (
  id character(26) NOT NULL DEFAULT generate_ulid(),
  name character varying(255),
  merchant_id character(26),
  created_by character(26),
  created_on timestamp without time zone DEFAULT now(),
  updated_by character(26),
  updated_on timestamp without time zone DEFAULT now(),
  role_key character varying(20) NOT NULL,
  CONSTRAINT users_roles_pkey PRIMARY KEY (id)
);
CREATE INDEX users_roles_merchant_id_idx ON users_roles (merchant_id);

-- Foreign keys, added once every table exists (merchant and users refer to
-- each other). A delete of an area cascades to the lower levels and to the
-- tariffs that use it, and a tariff takes its component values along; every
-- other reference blocks the delete of a row still in use. All are checked
-- at once by default but deferrable, so a transaction may put back rows in
-- any order (SET CONSTRAINTS ALL DEFERRED) and be checked at its commit.

ALTER TABLE province
  ADD CONSTRAINT province_merchant_id_fkey FOREIGN KEY (merchant_id) REFERENCES merchant (id) DEFERRABLE INITIALLY IMMEDIATE,
  ADD CONSTRAINT province_created_by_fkey FOREIGN KEY (created_by) REFERENCES users (id) DEFERRABLE INITIALLY IMMEDIATE;

ALTER TABLE city
  ADD CONSTRAINT city_province_id_fkey FOREIGN KEY (province_id) REFERENCES province (id) ON DELETE CASCADE DEFERRABLE INITIALLY IMMEDIATE,
  ADD CONSTRAINT city_merchant_id_fkey FOREIGN KEY (merchant_id) REFERENCES merchant (id) DEFERRABLE INITIALLY IMMEDIATE,
  ADD CONSTRAINT city_created_by_fkey FOREIGN KEY (created_by) REFERENCES users (id) DEFERRABLE INITIALLY IMMEDIATE;

ALTER TABLE district
  ADD CONSTRAINT district_province_id_fkey FOREIGN KEY (province_id) REFERENCES province (id) ON DELETE CASCADE DEFERRABLE INITIALLY IMMEDIATE,
  ADD CONSTRAINT district_city_id_fkey FOREIGN KEY (city_id) REFERENCES city (id) ON DELETE CASCADE DEFERRABLE INITIALLY IMMEDIATE,
  ADD CONSTRAINT district_merchant_id_fkey FOREIGN KEY (merchant_id) REFERENCES merchant (id) DEFERRABLE INITIALLY IMMEDIATE,
  ADD CONSTRAINT district_created_by_fkey FOREIGN KEY (created_by) REFERENCES users (id) DEFERRABLE INITIALLY IMMEDIATE;

ALTER TABLE subdistrict
  ADD CONSTRAINT subdistrict_province_id_fkey FOREIGN KEY (province_id) REFERENCES province (id) ON DELETE CASCADE DEFERRABLE INITIALLY IMMEDIATE,
  ADD CONSTRAINT subdistrict_city_id_fkey FOREIGN KEY (city_id) REFERENCES city (id) ON DELETE CASCADE DEFERRABLE INITIALLY IMMEDIATE,
  ADD CONSTRAINT subdistrict_district_id_fkey FOREIGN KEY (district_id) REFERENCES district (id) ON DELETE CASCADE DEFERRABLE INITIALLY IMMEDIATE,
  ADD CONSTRAINT subdistrict_merchant_id_fkey FOREIGN KEY (merchant_id) REFERENCES merchant (id) DEFERRABLE INITIALLY IMMEDIATE,
  ADD CONSTRAINT subdistrict_created_by_fkey FOREIGN KEY (created_by) REFERENCES users (id) DEFERRABLE INITIALLY IMMEDIATE;

ALTER TABLE postal_code
  ADD CONSTRAINT postal_code_province_id_fkey FOREIGN KEY (province_id) REFERENCES province (id) ON DELETE CASCADE DEFERRABLE INITIALLY IMMEDIATE,
  ADD CONSTRAINT postal_code_city_id_fkey FOREIGN KEY (city_id) REFERENCES city (id) ON DELETE CASCADE DEFERRABLE INITIALLY IMMEDIATE,
  ADD CONSTRAINT postal_code_district_id_fkey FOREIGN KEY (district_id) REFERENCES district (id) ON DELETE CASCADE DEFERRABLE INITIALLY IMMEDIATE,
  ADD CONSTRAINT postal_code_subdistrict_id_fkey FOREIGN KEY (subdistrict_id) REFERENCES subdistrict (id) ON DELETE CASCADE DEFERRABLE INITIALLY IMMEDIATE,
  ADD CONSTRAINT postal_code_merchant_id_fkey FOREIGN KEY (merchant_id) REFERENCES merchant (id) DEFERRABLE INITIALLY IMMEDIATE,
  ADD CONSTRAINT postal_code_created_by_fkey FOREIGN KEY (created_by) REFERENCES users (id) DEFERRABLE INITIALLY IMMEDIATE;

ALTER TABLE moda
  ADD CONSTRAINT moda_merchant_id_fkey FOREIGN KEY (merchant_id) REFERENCES merchant (id) DEFERRABLE INITIALLY IMMEDIATE;

ALTER TABLE package_type
  ADD CONSTRAINT package_type_merchant_id_fkey FOREIGN KEY (merchant_id) REFERENCES merchant (id) DEFERRABLE INITIALLY IMMEDIATE;

ALTER TABLE cost_component
  ADD CONSTRAINT cost_component_merchant_id_fkey FOREIGN KEY (merchant_id) REFERENCES merchant (id) DEFERRABLE INITIALLY IMMEDIATE,
  ADD CONSTRAINT cost_component_created_by_fkey FOREIGN KEY (created_by) REFERENCES users (id) DEFERRABLE INITIALLY IMMEDIATE;

ALTER TABLE basic_pricing
  ADD CONSTRAINT basic_pricing_province_source_id_fkey FOREIGN KEY (province_source_id) REFERENCES province (id) ON DELETE CASCADE DEFERRABLE INITIALLY IMMEDIATE,
  ADD CONSTRAINT basic_pricing_city_source_id_fkey FOREIGN KEY (city_source_id) REFERENCES city (id) ON DELETE CASCADE DEFERRABLE INITIALLY IMMEDIATE,
  ADD CONSTRAINT basic_pricing_district_source_id_fkey FOREIGN KEY (district_source_id) REFERENCES district (id) ON DELETE CASCADE DEFERRABLE INITIALLY IMMEDIATE,
  ADD CONSTRAINT basic_pricing_subdistrict_source_id_fkey FOREIGN KEY (subdistrict_source_id) REFERENCES subdistrict (id) ON DELETE CASCADE DEFERRABLE INITIALLY IMMEDIATE,
  ADD CONSTRAINT basic_pricing_postal_code_source_id_fkey FOREIGN KEY (postal_code_source_id) REFERENCES postal_code (id) ON DELETE CASCADE DEFERRABLE INITIALLY IMMEDIATE,
  ADD CONSTRAINT basic_pricing_province_destination_id_fkey FOREIGN KEY (province_destination_id) REFERENCES province (id) ON DELETE CASCADE DEFERRABLE INITIALLY IMMEDIATE,
  ADD CONSTRAINT basic_pricing_city_destination_id_fkey FOREIGN KEY (city_destination_id) REFERENCES city (id) ON DELETE CASCADE DEFERRABLE INITIALLY IMMEDIATE,
  ADD CONSTRAINT basic_pricing_district_destination_id_fkey FOREIGN KEY (district_destination_id) REFERENCES district (id) ON DELETE CASCADE DEFERRABLE INITIALLY IMMEDIATE,
  ADD CONSTRAINT basic_pricing_subdistrict_destination_id_fkey FOREIGN KEY (subdistrict_destination_id) REFERENCES subdistrict (id) ON DELETE CASCADE DEFERRABLE INITIALLY IMMEDIATE,
  ADD CONSTRAINT basic_pricing_postal_code_destination_id_fkey FOREIGN KEY (postal_code_destination_id) REFERENCES postal_code (id) ON DELETE CASCADE DEFERRABLE INITIALLY IMMEDIATE,
  ADD CONSTRAINT basic_pricing_package_type_id_fkey FOREIGN KEY (package_type_id) REFERENCES package_type (id) ON DELETE CASCADE DEFERRABLE INITIALLY IMMEDIATE,
  ADD CONSTRAINT basic_pricing_moda_id_fkey FOREIGN KEY (moda_id) REFERENCES moda (id) ON DELETE CASCADE DEFERRABLE INITIALLY IMMEDIATE,
  ADD CONSTRAINT basic_pricing_merchant_id_fkey FOREIGN KEY (merchant_id) REFERENCES merchant (id) DEFERRABLE INITIALLY IMMEDIATE,
  ADD CONSTRAINT basic_pricing_created_by_fkey FOREIGN KEY (created_by) REFERENCES users (id) DEFERRABLE INITIALLY IMMEDIATE;

ALTER TABLE basic_pricing_component
  ADD CONSTRAINT basic_pricing_component_basic_pricing_id_fkey FOREIGN KEY (basic_pricing_id) REFERENCES basic_pricing (id) ON DELETE CASCADE DEFERRABLE INITIALLY IMMEDIATE,
  ADD CONSTRAINT basic_pricing_component_cost_component_id_fkey FOREIGN KEY (cost_component_id) REFERENCES cost_component (id) ON DELETE CASCADE DEFERRABLE INITIALLY IMMEDIATE;

ALTER TABLE merchant
  ADD CONSTRAINT merchant_province_id_fkey FOREIGN KEY (province_id) REFERENCES province (id) DEFERRABLE INITIALLY IMMEDIATE,
  ADD CONSTRAINT merchant_city_id_fkey FOREIGN KEY (city_id) REFERENCES city (id) DEFERRABLE INITIALLY IMMEDIATE,
  ADD CONSTRAINT merchant_district_id_fkey FOREIGN KEY (district_id) REFERENCES district (id) DEFERRABLE INITIALLY IMMEDIATE,
  ADD CONSTRAINT merchant_subdistrict_id_fkey FOREIGN KEY (subdistrict_id) REFERENCES subdistrict (id) DEFERRABLE INITIALLY IMMEDIATE,
  ADD CONSTRAINT merchant_created_by_fkey FOREIGN KEY (created_by) REFERENCES users (id) DEFERRABLE INITIALLY IMMEDIATE;

ALTER TABLE users
  ADD CONSTRAINT users_merchant_id_fkey FOREIGN KEY (merchant_id) REFERENCES merchant (id) DEFERRABLE INITIALLY IMMEDIATE,
  ADD CONSTRAINT users_users_role_id_fkey FOREIGN KEY (users_role_id) REFERENCES users_roles (id) DEFERRABLE INITIALLY IMMEDIATE;

ALTER TABLE users_roles
  ADD CONSTRAINT users_roles_merchant_id_fkey FOREIGN KEY (merchant_id) REFERENCES merchant (id) DEFERRABLE INITIALLY IMMEDIATE;

-- Brought up to date: everything from here on runs on a new database and
-- again, unchanged, on one made by an earlier version of this file
-- (scripts/upgrade-db.sh), so it creates only what is missing (and says
-- nothing about what it skips).
SET client_min_messages = warning;

-- The activity log's reads: a merchant's entries in id order (its listing
-- pages), one record's history, one table's entries and date ranges newest
-- first. The index on merchant_id alone is superseded by the first one.
CREATE INDEX IF NOT EXISTS activity_log_merchant_id_id_idx ON activity_log (merchant_id, id);
DROP INDEX IF EXISTS activity_log_merchant_id_idx;
CREATE INDEX IF NOT EXISTS activity_log_record_id_idx ON activity_log (record_id);
CREATE INDEX IF NOT EXISTS activity_log_table_name_created_on_idx ON activity_log (table_name, created_on);
CREATE INDEX IF NOT EXISTS activity_log_created_on_idx ON activity_log (created_on);

-- Kept row counts. A listing's total is the number of rows of a table that
-- its caller sees: all of them, or the shared ones (merchant_id NULL) and a
-- merchant's. count(*) reads them all; instead, triggers on each counted
-- table record every change of its rows per merchant in row_count_delta, in
-- the same transaction as the change, so that the sum of a table's deltas
-- for some merchants is exactly count(*) of their rows in every snapshot,
-- on "master" and on a replica alike. Each statement adds its own delta rows
-- (one per merchant it touched) and never updates one, so concurrent writers
-- never wait on each other here. The deltas are folded into one row per table
-- and merchant now and then (fold_row_counts), so that a sum stays short.
CREATE TABLE IF NOT EXISTS row_count_delta (
  id bigint GENERATED ALWAYS AS IDENTITY,
  table_name text NOT NULL,
  merchant_id character(26),
  delta bigint NOT NULL,
  CONSTRAINT row_count_delta_pkey PRIMARY KEY (id)
);
CREATE INDEX IF NOT EXISTS row_count_delta_table_name_idx ON row_count_delta (table_name, merchant_id) INCLUDE (delta);

-- The counting triggers: inserted and deleted rows per statement (a delete
-- that a foreign key cascades to this table included, COPY and upserts too),
-- a row that an update moves to another merchant, and TRUNCATE.
CREATE OR REPLACE FUNCTION row_count_inserted() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO row_count_delta (table_name, merchant_id, delta)
    SELECT TG_TABLE_NAME, merchant_id, count(*) FROM inserted_rows GROUP BY merchant_id;
  RETURN NULL;
END;
$$;

CREATE OR REPLACE FUNCTION row_count_deleted() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO row_count_delta (table_name, merchant_id, delta)
    SELECT TG_TABLE_NAME, merchant_id, -count(*) FROM deleted_rows GROUP BY merchant_id;
  RETURN NULL;
END;
$$;

CREATE OR REPLACE FUNCTION row_count_moved() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO row_count_delta (table_name, merchant_id, delta)
    VALUES (TG_TABLE_NAME, OLD.merchant_id, -1), (TG_TABLE_NAME, NEW.merchant_id, 1);
  RETURN NULL;
END;
$$;

-- TRUNCATE holds its table alone, so no other transaction has uncommitted
-- deltas of it; the fold's lock makes it wait for a fold under way, whose
-- folded rows its delete then sees. Only at READ COMMITTED: an older
-- snapshot would miss the deltas of rows committed after it, which TRUNCATE
-- removes all the same.
CREATE OR REPLACE FUNCTION row_count_truncated() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF current_setting('transaction_isolation') <> 'read committed' THEN
    RAISE EXCEPTION 'TRUNCATE of % must run at READ COMMITTED, so that its kept row counts go with every row', TG_TABLE_NAME;
  END IF;
  PERFORM pg_advisory_xact_lock(hashtextextended('row_count_delta fold', 0));
  DELETE FROM row_count_delta WHERE table_name = TG_TABLE_NAME;
  RETURN NULL;
END;
$$;

-- Replaces the deltas by their sums, one row per table and merchant, in one
-- statement, so that every snapshot sees either the deltas or their sums.
-- Deltas of transactions still open are not visible to it and stay as they
-- are. One fold at a time (the others skip), at most one per transaction,
-- and only at READ COMMITTED, where the delete sees the rows as they stand
-- when it runs: an older snapshot could try to delete rows a fold that
-- committed since has replaced, and fail its transaction.
CREATE OR REPLACE FUNCTION fold_row_counts() RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
  IF current_setting('transaction_isolation') <> 'read committed'
     OR coalesce(current_setting('freight.row_counts_folded', true), '') = 'on' THEN
    RETURN;
  END IF;
  IF NOT pg_try_advisory_xact_lock(hashtextextended('row_count_delta fold', 0)) THEN
    RETURN;
  END IF;
  PERFORM set_config('freight.row_counts_folded', 'on', true);
  WITH folded AS (DELETE FROM row_count_delta RETURNING table_name, merchant_id, delta)
  INSERT INTO row_count_delta (table_name, merchant_id, delta)
    SELECT table_name, merchant_id, sum(delta) FROM folded
    GROUP BY table_name, merchant_id HAVING sum(delta) <> 0;
END;
$$;

-- The transaction that adds every 1024th delta folds at its commit, when
-- its own deltas are in and the rows it deletes stay locked for the shortest
-- time. A fold that fails leaves the deltas as they are (the counts stay
-- exact, the next fold takes them) and must not fail the write it rides on.
CREATE OR REPLACE FUNCTION fold_row_counts_at_commit() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  BEGIN
    PERFORM fold_row_counts();
  EXCEPTION WHEN OTHERS THEN
    RAISE WARNING 'row counts not folded: %', SQLERRM;
  END;
  RETURN NULL;
END;
$$;

DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_trigger
                 WHERE tgrelid = 'row_count_delta'::regclass AND tgname = 'row_count_delta_fold') THEN
    CREATE CONSTRAINT TRIGGER row_count_delta_fold AFTER INSERT ON row_count_delta
      DEFERRABLE INITIALLY DEFERRED FOR EACH ROW WHEN (NEW.id % 1024 = 0)
      EXECUTE FUNCTION fold_row_counts_at_commit();
  END IF;
END;
$$;

-- Starts keeping the counts of a table from its rows as they stand: the
-- table is locked against writes (not reads) until the transaction ends, so
-- that no write falls between the count and the triggers (at READ
-- COMMITTED, where the count sees every row committed before the lock).
-- Does nothing for a table already counted.
CREATE OR REPLACE FUNCTION keep_row_counts(counted regclass) RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
  name text := (SELECT relname FROM pg_class WHERE oid = counted);
BEGIN
  IF current_setting('transaction_isolation') <> 'read committed' THEN
    RAISE EXCEPTION 'counting % must run at READ COMMITTED, so that the count sees every row', name;
  END IF;
  IF EXISTS (SELECT 1 FROM pg_trigger WHERE tgrelid = counted AND tgname = 'row_count_inserted') THEN
    RETURN;
  END IF;
  EXECUTE format('LOCK TABLE %s IN SHARE ROW EXCLUSIVE MODE', counted);
  -- Another upgrade may have started counting it while this one waited.
  IF EXISTS (SELECT 1 FROM pg_trigger WHERE tgrelid = counted AND tgname = 'row_count_inserted') THEN
    RETURN;
  END IF;
  DELETE FROM row_count_delta WHERE table_name = name;
  EXECUTE format('INSERT INTO row_count_delta (table_name, merchant_id, delta) '
                 'SELECT %L, merchant_id, count(*) FROM %s GROUP BY merchant_id', name, counted);
  EXECUTE format('CREATE TRIGGER row_count_inserted AFTER INSERT ON %s REFERENCING NEW TABLE AS inserted_rows '
                 'FOR EACH STATEMENT EXECUTE FUNCTION row_count_inserted()', counted);
  EXECUTE format('CREATE TRIGGER row_count_deleted AFTER DELETE ON %s REFERENCING OLD TABLE AS deleted_rows '
                 'FOR EACH STATEMENT EXECUTE FUNCTION row_count_deleted()', counted);
  EXECUTE format('CREATE TRIGGER row_count_moved AFTER UPDATE OF merchant_id ON %s FOR EACH ROW '
                 'WHEN (OLD.merchant_id IS DISTINCT FROM NEW.merchant_id) EXECUTE FUNCTION row_count_moved()',
                 counted);
  EXECUTE format('CREATE TRIGGER row_count_truncated AFTER TRUNCATE ON %s '
                 'FOR EACH STATEMENT EXECUTE FUNCTION row_count_truncated()', counted);
END;
$$;

-- The tables whose listings take their total from the kept counts: every
-- listed table but city, whose listing drops the cities without a province
-- (an inner join) and so counts them itself.
DO $$
BEGIN
  PERFORM keep_row_counts(counted)
  FROM unnest(ARRAY['province', 'district', 'subdistrict', 'postal_code', 'moda', 'package_type',
                    'cost_component', 'basic_pricing', 'activity_log']::regclass[]) AS counted;
END;
$$;
