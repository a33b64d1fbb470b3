-- The central history of the Kelmir Updater's stations.
-- A superuser applies it once to an empty database:
--   psql -v ON_ERROR_STOP=1 -d kelmir -f kelmir.sql
-- Each station then gets its own login, made when it is commissioned:
--   CREATE ROLE station_name LOGIN PASSWORD '...' IN ROLE kelmir_station;
-- and each reader of reports:
--   CREATE ROLE reader_name LOGIN PASSWORD '...' IN ROLE kelmir_reader;

BEGIN;

-- Roles belong to the whole cluster: a second database of the same cluster reuses them.
DO $$
DECLARE
  r text;
BEGIN
  FOREACH r IN ARRAY ARRAY['kelmir_owner', 'kelmir_station', 'kelmir_reader'] LOOP
    IF NOT EXISTS (SELECT FROM pg_catalog.pg_roles WHERE rolname = r) THEN
      EXECUTE format('CREATE ROLE %I NOLOGIN', r);
    END IF;
  END LOOP;
END
$$;

-- Only the stations and the readers may connect to this database.
DO $$
BEGIN
  EXECUTE format('REVOKE ALL ON DATABASE %I FROM PUBLIC', current_database());
  EXECUTE format('GRANT CONNECT ON DATABASE %I TO kelmir_station, kelmir_reader',
                 current_database());
END
$$;

CREATE SCHEMA kelmir AUTHORIZATION kelmir_owner;
REVOKE ALL ON SCHEMA kelmir FROM PUBLIC;

-- Everything below belongs to the owner, not to the superuser who applies this file.
SET ROLE kelmir_owner;

-- One row per update attempt, as the station's local history recorded it. record_id is the
-- attempt's own key, so that a resend after a lost acknowledgement adds nothing.
CREATE TABLE kelmir.updates (
  record_id       uuid PRIMARY KEY,
  journal_id      uuid NOT NULL,
  journal_seq     bigint NOT NULL,
  station_id      text NOT NULL,
  received_at     timestamptz NOT NULL DEFAULT now(),
  host            text NOT NULL,
  started_at      timestamptz NOT NULL,
  ended_at        timestamptz NOT NULL,
  duration_ms     bigint NOT NULL,
  front_end       text NOT NULL,
  os_user         text NOT NULL,
  device_path     text NOT NULL,
  serial          text NOT NULL,
  port            text NOT NULL,
  product         text NOT NULL,
  image_name      text NOT NULL,
  image_size      bigint NOT NULL,
  image_sha256    text NOT NULL,
  versions_before text,
  versions_after  text,
  versions_image  text,
  outcome         text NOT NULL CHECK (outcome IN ('succeeded', 'failed')),
  skipped         boolean NOT NULL,
  failure         text NOT NULL,
  failure_number  bigint,
  interrupted     boolean NOT NULL
);

CREATE INDEX updates_serial ON kelmir.updates (serial, started_at);
CREATE INDEX updates_image_sha256 ON kelmir.updates (image_sha256, started_at);
CREATE INDEX updates_station ON kelmir.updates (station_id, started_at);
-- Rows arrive in received_at order, so a block range index stays small and exact enough.
CREATE INDEX updates_received ON kelmir.updates USING brin (received_at);

-- The server, not the station, says who sent a row and when it arrived: a station's login is
-- its name, and no station can write under another's.
CREATE FUNCTION kelmir.stamp_update() RETURNS trigger
  LANGUAGE plpgsql SET search_path = pg_catalog AS $$
BEGIN
  NEW.station_id := session_user;
  NEW.received_at := now();
  RETURN NEW;
END
$$;
CREATE TRIGGER stamp_update BEFORE INSERT ON kelmir.updates
  FOR EACH ROW EXECUTE FUNCTION kelmir.stamp_update();

-- A row, once there, is history: not even the owner changes or removes it by mistake.
CREATE FUNCTION kelmir.refuse_change() RETURNS trigger
  LANGUAGE plpgsql SET search_path = pg_catalog AS $$
BEGIN
  RAISE EXCEPTION 'kelmir.updates is append-only' USING ERRCODE = 'insufficient_privilege';
END
$$;
CREATE TRIGGER refuse_change BEFORE UPDATE OR DELETE ON kelmir.updates
  FOR EACH ROW EXECUTE FUNCTION kelmir.refuse_change();
CREATE TRIGGER refuse_truncate BEFORE TRUNCATE ON kelmir.updates
  FOR EACH STATEMENT EXECUTE FUNCTION kelmir.refuse_change();

-- A station inserts, and reads back only the key, which INSERT ... ON CONFLICT needs.
GRANT USAGE ON SCHEMA kelmir TO kelmir_station, kelmir_reader;
GRANT INSERT ON kelmir.updates TO kelmir_station;
GRANT SELECT (record_id) ON kelmir.updates TO kelmir_station;
GRANT SELECT ON kelmir.updates TO kelmir_reader;

RESET ROLE;
COMMIT;
