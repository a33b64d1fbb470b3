-- 1,000,000 records in kelmir.updates, for the plan test and the benchmark: 250,000 serials with
-- 4 attempts each, 1,000 images, 100 stations, one start a minute. The trigger is off, as for a
-- replica, so that the rows keep the stations they name. Needs a superuser.
SET session_replication_role = replica;
INSERT INTO kelmir.updates SELECT gen_random_uuid(), gen_random_uuid(), i,
  'station' || (i % 100), now(), 'pc' || (i % 100),
  timestamptz '2026-01-01Z' + i * interval '1 minute',
  timestamptz '2026-01-01Z' + i * interval '1 minute' + interval '2 seconds',
  2000, 'kelmir-cli', 'op', '/dev/hidraw0', 'SN' || (i % 250000), '1-2', 'Board',
  'fw-' || (i % 1000) || '.bin', 4096, encode(sha256(('image' || (i % 1000))::bytea), 'hex'),
  '1.0', '1.1', '1.1', 'succeeded', false, '', NULL, false
FROM generate_series(1, 1000000) AS i;
RESET session_replication_role;
ANALYZE kelmir.updates;
