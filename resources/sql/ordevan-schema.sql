-- The plant's record of every station: one row per record line, keyed by its record_id, so a
-- line delivered twice is taken once; one row per socket per insertion; and the yield views.
-- Created (or brought up to date) by `ordevan-cli publish --init-db`; running it again changes
-- nothing that is there. Everything lives in the schema "ordevan".

CREATE SCHEMA IF NOT EXISTS ordevan;
-- An earlier form of the batch function.
DROP FUNCTION IF EXISTS ordevan.ingest(jsonb);

CREATE TABLE IF NOT EXISTS ordevan.schema_info (
  version integer NOT NULL
);

-- A station's cycle: one insertion of eight parts.
CREATE TABLE IF NOT EXISTS ordevan.cycles (
  record_id uuid PRIMARY KEY,
  schema integer,
  time timestamptz,
  host text,
  station text,
  operator text,
  lot text,
  work_order text,
  product text,
  cycle bigint,
  port text,
  version text,
  firmware text,
  device text,
  vdd text,
  vpp text,
  option_bits text,
  data_file text,
  file_checksum text,
  file_sha256 text,
  job_sha256 text,
  data_start text,
  data_end text,
  socket_ids text[],
  counters_before_success bigint,
  counters_before_fail bigint,
  counters_after_success bigint,
  counters_after_fail bigint,
  outcome text,
  detail text,
  sockets text[],
  duration_ms bigint,
  prev_sha256 text,
  line_sha256 text NOT NULL,
  source_file text,
  source_line bigint,
  line jsonb NOT NULL,
  published_at timestamptz NOT NULL DEFAULT now()
);
-- Records of schema 3 name the data file's format and S0 name, and beside the file's range and
-- checksum the unit's own; a database made before takes them too.
ALTER TABLE ordevan.cycles
  ADD COLUMN IF NOT EXISTS data_format text,
  ADD COLUMN IF NOT EXISTS image_name text,
  ADD COLUMN IF NOT EXISTS unit_data_start text,
  ADD COLUMN IF NOT EXISTS unit_data_end text,
  ADD COLUMN IF NOT EXISTS unit_checksum text,
  ADD COLUMN IF NOT EXISTS image_mismatch boolean;
-- A sealed job's records name its package and the key that signed it.
ALTER TABLE ordevan.cycles
  ADD COLUMN IF NOT EXISTS package_sha256 text,
  ADD COLUMN IF NOT EXISTS signer_key_id text;
CREATE INDEX IF NOT EXISTS cycles_station_time ON ordevan.cycles (station, time);
CREATE INDEX IF NOT EXISTS cycles_lot ON ordevan.cycles (lot);
CREATE INDEX IF NOT EXISTS cycles_work_order ON ordevan.cycles (work_order);

-- Download, Program, Verify, Erase and Blank Check: inside a station's cycle (with its cycle
-- number) or run on their own.
CREATE TABLE IF NOT EXISTS ordevan.operations (
  record_id uuid PRIMARY KEY,
  schema integer,
  time timestamptz,
  host text,
  station text,
  operator text,
  lot text,
  work_order text,
  product text,
  cycle bigint,
  port text,
  version text,
  firmware text,
  device text,
  vdd text,
  vpp text,
  option_bits text,
  data_file text,
  file_checksum text,
  job_sha256 text,
  data_start text,
  data_end text,
  operation text,
  outcome text,
  status text,
  detail text,
  recovered_by text,
  sockets text[],
  success_count bigint,
  fail_count bigint,
  duration_ms bigint,
  prev_sha256 text,
  line_sha256 text NOT NULL,
  source_file text,
  source_line bigint,
  line jsonb NOT NULL,
  published_at timestamptz NOT NULL DEFAULT now()
);
ALTER TABLE ordevan.operations
  ADD COLUMN IF NOT EXISTS data_format text,
  ADD COLUMN IF NOT EXISTS image_name text,
  ADD COLUMN IF NOT EXISTS unit_data_start text,
  ADD COLUMN IF NOT EXISTS unit_data_end text,
  ADD COLUMN IF NOT EXISTS unit_checksum text,
  ADD COLUMN IF NOT EXISTS image_mismatch boolean;
ALTER TABLE ordevan.operations
  ADD COLUMN IF NOT EXISTS package_sha256 text,
  ADD COLUMN IF NOT EXISTS signer_key_id text;
CREATE INDEX IF NOT EXISTS operations_station_time ON ordevan.operations (station, time);

-- The audit trail: password changes, counter clears, key-lock switches. Never a password.
CREATE TABLE IF NOT EXISTS ordevan.access_events (
  record_id uuid PRIMARY KEY,
  schema integer,
  time timestamptz,
  host text,
  station text,
  operator text,
  lot text,
  work_order text,
  product text,
  cycle bigint,
  port text,
  version text,
  operation text,
  outcome text,
  status text,
  key_lock text,
  prev_sha256 text,
  line_sha256 text NOT NULL,
  source_file text,
  source_line bigint,
  line jsonb NOT NULL,
  published_at timestamptz NOT NULL DEFAULT now()
);
ALTER TABLE ordevan.access_events
  ADD COLUMN IF NOT EXISTS package_sha256 text,
  ADD COLUMN IF NOT EXISTS signer_key_id text;

-- Kinds of records this schema does not know yet, kept whole.
CREATE TABLE IF NOT EXISTS ordevan.other_records (
  record_id uuid PRIMARY KEY,
  schema integer,
  kind text,
  time timestamptz,
  station text,
  line_sha256 text NOT NULL,
  source_file text,
  source_line bigint,
  line jsonb NOT NULL,
  published_at timestamptz NOT NULL DEFAULT now()
);

-- ln(Gamma(x)) for x >= 0.5 (Lanczos, g = 7), for the test below.
CREATE OR REPLACE FUNCTION ordevan.ln_gamma(x double precision) RETURNS double precision
LANGUAGE plpgsql IMMUTABLE STRICT AS $$
DECLARE
  c constant double precision[] := ARRAY[0.99999999999980993, 676.5203681218851,
    -1259.1392167224028, 771.32342877765313, -176.61502916214059, 12.507343278686905,
    -0.13857109526572012, 9.9843695780195716e-6, 1.5056327351493116e-7];
  a double precision;
  t double precision;
  y double precision := x - 1;
BEGIN
  a := c[1];
  FOR i IN 1..8 LOOP
    a := a + c[i + 1] / (y + i);
  END LOOP;
  t := y + 7.5;
  RETURN 0.5 * ln(2 * pi()) + (y + 0.5) * ln(t) - t + ln(a);
END $$;

CREATE OR REPLACE FUNCTION ordevan.ln_choose(n bigint, k bigint) RETURNS double precision
LANGUAGE sql IMMUTABLE STRICT AS $$
  SELECT ordevan.ln_gamma(n + 1.0) - ordevan.ln_gamma(k + 1.0) - ordevan.ln_gamma(n - k + 1.0)
$$;

-- The weak-socket test of `ordevan-cli stats`: P(X >= f) for the failures of n insertions
-- drawn from N insertions of which fk failed (one-sided Fisher exact test of one socket
-- against the other sockets of its group pooled).
CREATE OR REPLACE FUNCTION ordevan.fisher_upper_tail(f bigint, n bigint, fk bigint, total bigint)
RETURNS double precision LANGUAGE plpgsql IMMUTABLE STRICT AS $$
DECLARE
  lo bigint := greatest(0, n - (total - fk));
  hi bigint := least(n, fk);
  mode double precision := (n + 1.0) * (fk + 1.0) / (total + 2.0);
  share double precision := 1;
  s double precision := 0;
  k bigint;
BEGIN
  IF f <= lo THEN RETURN 1; END IF;
  IF f > hi THEN RETURN 0; END IF;
  IF f > mode THEN
    k := f;
    WHILE k <= hi LOOP
      s := s + share;
      EXIT WHEN share <= s * 1e-17;
      share := share * (fk - k) * (n - k) / ((k + 1.0) * (total - fk - n + k + 1.0));
      k := k + 1;
    END LOOP;
    RETURN least(1.0, exp(ordevan.ln_choose(fk, f) + ordevan.ln_choose(total - fk, n - f)
                          - ordevan.ln_choose(total, n) + ln(s)));
  END IF;
  k := f - 1;
  WHILE k >= lo LOOP
    s := s + share;
    EXIT WHEN share <= s * 1e-17;
    share := share * k * (total - fk - n + k) / ((fk - k + 1.0) * (n - k + 1.0));
    k := k - 1;
  END LOOP;
  RETURN greatest(0.0, least(1.0, 1 - exp(ordevan.ln_choose(fk, f - 1)
                                          + ordevan.ln_choose(total - fk, n - f + 1)
                                          - ordevan.ln_choose(total, n) + ln(s))));
END $$;

-- Takes a batch of records, one JSON array per kind: cycles, operations, access events and
-- others, each element {record_id, line_sha256, source_file, source_line, line} (and kind for
-- the others), the line being the record itself. Every table keys its rows by record_id, so a
-- record taken before is passed over.
CREATE OR REPLACE FUNCTION ordevan.ingest(cycles jsonb, operations jsonb, access jsonb,
                                          others jsonb) RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO ordevan.cycles (record_id, schema, time, host, station, operator, lot, work_order,
      product, cycle, port, version, firmware, device, vdd, vpp, option_bits, data_file,
      file_checksum, file_sha256, job_sha256, data_start, data_end, socket_ids,
      counters_before_success, counters_before_fail, counters_after_success,
      counters_after_fail, outcome, detail, sockets, duration_ms, prev_sha256, data_format,
      image_name, unit_data_start, unit_data_end, unit_checksum, image_mismatch, package_sha256,
      signer_key_id, line_sha256, source_file, source_line, line)
  SELECT (b->>'record_id')::uuid, r.schema, r.time, r.host, r.station, r.operator, r.lot,
      r.work_order, r.product, r.cycle, r.port, r.version, r.firmware, r.device, r.vdd, r.vpp,
      r.option_bits, r.data_file, r.file_checksum, r.file_sha256, r.job_sha256, r.data_start,
      r.data_end, r.socket_ids, (r.counters_before->>'success')::bigint,
      (r.counters_before->>'fail')::bigint, (r.counters_after->>'success')::bigint,
      (r.counters_after->>'fail')::bigint, r.outcome, r.detail, r.sockets, r.duration_ms,
      r.prev_sha256, r.data_format, r.image_name, r.unit_data_start, r.unit_data_end,
      r.unit_checksum, r.image_mismatch, r.package_sha256, r.signer_key_id, b->>'line_sha256',
      b->>'source_file', (b->>'source_line')::bigint, b->'line'
  FROM jsonb_array_elements(cycles) AS b,
       jsonb_to_record(b->'line') AS r(schema integer, time timestamptz, host text,
           station text, operator text, lot text, work_order text, product text, cycle bigint,
           port text, version text, firmware text, device text, vdd text, vpp text,
           option_bits text, data_file text, file_checksum text, file_sha256 text,
           job_sha256 text, data_start text, data_end text, socket_ids text[],
           counters_before jsonb, counters_after jsonb, outcome text, detail text,
           sockets text[], duration_ms bigint, prev_sha256 text, data_format text,
           image_name text, unit_data_start text, unit_data_end text, unit_checksum text,
           image_mismatch boolean, package_sha256 text, signer_key_id text)
  ON CONFLICT (record_id) DO NOTHING;

  INSERT INTO ordevan.operations (record_id, schema, time, host, station, operator, lot,
      work_order, product, cycle, port, version, firmware, device, vdd, vpp, option_bits,
      data_file, file_checksum, job_sha256, data_start, data_end, operation, outcome, status,
      detail, recovered_by, sockets, success_count, fail_count, duration_ms, prev_sha256,
      data_format, image_name, unit_data_start, unit_data_end, unit_checksum, image_mismatch,
      package_sha256, signer_key_id, line_sha256, source_file, source_line, line)
  SELECT (b->>'record_id')::uuid, r.schema, r.time, r.host, r.station, r.operator, r.lot,
      r.work_order, r.product, r.cycle, r.port, r.version, r.firmware, r.device, r.vdd, r.vpp,
      r.option_bits, r.data_file, r.file_checksum, r.job_sha256, r.data_start, r.data_end,
      r.operation, r.outcome, r.status, r.detail, r.recovered_by, r.sockets, r.success_count,
      r.fail_count, r.duration_ms, r.prev_sha256, r.data_format, r.image_name,
      r.unit_data_start, r.unit_data_end, r.unit_checksum, r.image_mismatch,
      r.package_sha256, r.signer_key_id, b->>'line_sha256', b->>'source_file',
      (b->>'source_line')::bigint, b->'line'
  FROM jsonb_array_elements(operations) AS b,
       jsonb_to_record(b->'line') AS r(schema integer, time timestamptz, host text,
           station text, operator text, lot text, work_order text, product text, cycle bigint,
           port text, version text, firmware text, device text, vdd text, vpp text,
           option_bits text, data_file text, file_checksum text, job_sha256 text,
           data_start text, data_end text, operation text, outcome text, status text,
           detail text, recovered_by text, sockets text[], success_count bigint,
           fail_count bigint, duration_ms bigint, prev_sha256 text, data_format text,
           image_name text, unit_data_start text, unit_data_end text, unit_checksum text,
           image_mismatch boolean, package_sha256 text, signer_key_id text)
  ON CONFLICT (record_id) DO NOTHING;

  INSERT INTO ordevan.access_events (record_id, schema, time, host, station, operator, lot,
      work_order, product, cycle, port, version, operation, outcome, status, key_lock,
      prev_sha256, package_sha256, signer_key_id, line_sha256, source_file, source_line, line)
  SELECT (b->>'record_id')::uuid, r.schema, r.time, r.host, r.station, r.operator, r.lot,
      r.work_order, r.product, r.cycle, r.port, r.version, r.operation, r.outcome, r.status,
      r.key_lock, r.prev_sha256, r.package_sha256, r.signer_key_id, b->>'line_sha256',
      b->>'source_file', (b->>'source_line')::bigint, b->'line'
  FROM jsonb_array_elements(access) AS b,
       jsonb_to_record(b->'line') AS r(schema integer, time timestamptz, host text, station text,
           operator text, lot text, work_order text, product text, cycle bigint, port text,
           version text, operation text, outcome text, status text, key_lock text,
           prev_sha256 text, package_sha256 text, signer_key_id text)
  ON CONFLICT (record_id) DO NOTHING;

  INSERT INTO ordevan.other_records (record_id, schema, kind, time, station, line_sha256,
      source_file, source_line, line)
  SELECT (b->>'record_id')::uuid, r.schema, b->>'kind', r.time, r.station, b->>'line_sha256',
      b->>'source_file', (b->>'source_line')::bigint, b->'line'
  FROM jsonb_array_elements(others) AS b,
       jsonb_to_record(b->'line') AS r(schema integer, time timestamptz, station text)
  ON CONFLICT (record_id) DO NOTHING;
END $$;

-- One row per socket per insertion: a station's cycle (pass when the socket passed every step
-- of it), or a Program or Verify run on its own. The operations of a station's cycle are not
-- counted again. Made from the records' socket lists when asked, so a record costs one row.
-- A socket marked empty for the shift ('empty', schema 4 on) held no part: it has no row.
CREATE OR REPLACE VIEW ordevan.socket_results AS
  SELECT c.record_id, s.socket::smallint AS socket, s.word = 'pass' AS passed,
         c.socket_ids[s.socket] AS socket_id
  FROM ordevan.cycles c, unnest(c.sockets) WITH ORDINALITY AS s(word, socket)
  WHERE c.outcome IN ('ok', 'socket-failed') AND cardinality(c.sockets) = 8
    AND s.word IN ('pass', 'fail')
  UNION ALL
  -- Operation lines say pass and fail from schema 4 on, Success and Fail before it.
  SELECT o.record_id, s.socket::smallint, s.word IN ('pass', 'Success'), NULL
  FROM ordevan.operations o, unnest(o.sockets) WITH ORDINALITY AS s(word, socket)
  WHERE o.cycle IS NULL AND o.operation IN ('program', 'verify')
    AND o.outcome NOT IN ('failed', 'interrupted') AND cardinality(o.sockets) = 8
    AND s.word IN ('pass', 'fail', 'Success', 'Fail');

-- Every insertion of every socket, with what it is grouped by. A group is one unit (its
-- station's name) with one device and one image, as in `ordevan-cli stats`.
CREATE OR REPLACE VIEW ordevan.insertions AS
  SELECT c.record_id, c.time, c.station, c.device, c.file_checksum, c.lot, c.work_order,
         c.product, c.cycle, c.source_file, c.source_line, s.socket, s.passed
  FROM ordevan.cycles c JOIN ordevan.socket_results s USING (record_id)
  UNION ALL
  SELECT o.record_id, o.time, o.station, o.device, o.file_checksum, o.lot, o.work_order,
         o.product, NULL::bigint, o.source_file, o.source_line, s.socket, s.passed
  FROM ordevan.operations o JOIN ordevan.socket_results s USING (record_id);

-- Yield per socket of each group: the table of `ordevan-cli stats`.
CREATE OR REPLACE VIEW ordevan.socket_yield AS
  SELECT station, device, file_checksum, socket, count(*) AS insertions,
         count(*) FILTER (WHERE passed) AS passes, count(*) FILTER (WHERE NOT passed) AS fails,
         round(100.0 * count(*) FILTER (WHERE passed) / count(*), 1) AS yield
  FROM ordevan.insertions GROUP BY station, device, file_checksum, socket;

-- Yield per socket per day (UTC).
CREATE OR REPLACE VIEW ordevan.socket_yield_daily AS
  SELECT (time AT TIME ZONE 'UTC')::date AS day, station, device, file_checksum, socket,
         count(*) AS insertions, count(*) FILTER (WHERE passed) AS passes,
         count(*) FILTER (WHERE NOT passed) AS fails,
         round(100.0 * count(*) FILTER (WHERE passed) / count(*), 1) AS yield
  FROM ordevan.insertions GROUP BY 1, station, device, file_checksum, socket;

-- Parts programmed and passed per station, per lot and per work order.
CREATE OR REPLACE VIEW ordevan.yield_by_station AS
  SELECT station, count(*) AS parts, count(*) FILTER (WHERE passed) AS passes,
         count(*) FILTER (WHERE NOT passed) AS fails,
         round(100.0 * count(*) FILTER (WHERE passed) / count(*), 1) AS yield,
         min(time) AS first, max(time) AS last
  FROM ordevan.insertions GROUP BY station;

CREATE OR REPLACE VIEW ordevan.yield_by_lot AS
  SELECT lot, count(*) AS parts, count(*) FILTER (WHERE passed) AS passes,
         count(*) FILTER (WHERE NOT passed) AS fails,
         round(100.0 * count(*) FILTER (WHERE passed) / count(*), 1) AS yield,
         count(DISTINCT station) AS stations, min(time) AS first, max(time) AS last
  FROM ordevan.insertions GROUP BY lot;

CREATE OR REPLACE VIEW ordevan.yield_by_work_order AS
  SELECT work_order, product, count(*) AS parts, count(*) FILTER (WHERE passed) AS passes,
         count(*) FILTER (WHERE NOT passed) AS fails,
         round(100.0 * count(*) FILTER (WHERE passed) / count(*), 1) AS yield,
         count(DISTINCT station) AS stations, min(time) AS first, max(time) AS last
  FROM ordevan.insertions GROUP BY work_order, product;

-- The health of every socket, judged as `ordevan-cli stats` judges it: weak when the one-sided
-- Fisher test against the other sockets of its group pooled, with Holm's correction over the
-- group's sockets at a family-wise 0.001, finds its failures too many, and its yield is at least
-- 2 percentage points below the others'; run_flagged when it failed the last 5 insertions or
-- more in a row (insertions in which every socket failed are no sign of one socket).
CREATE OR REPLACE VIEW ordevan.socket_health AS
  WITH ordered AS (
    SELECT i.*, bool_or(passed) OVER (PARTITION BY record_id) AS any_passed,
           row_number() OVER (PARTITION BY station, device, file_checksum, socket
                              ORDER BY time, cycle, source_file, source_line) AS seq
    FROM ordevan.insertions i),
  marked AS (
    SELECT o.*, coalesce(max(seq) FILTER (WHERE passed)
                           OVER (PARTITION BY station, device, file_checksum, socket), 0)
                  AS last_pass
    FROM ordered o),
  tallies AS (
    SELECT station, device, file_checksum, socket,
           count(*) AS insertions, count(*) FILTER (WHERE NOT passed) AS fails,
           count(*) FILTER (WHERE NOT passed AND any_passed AND seq > last_pass) AS fail_run
    FROM marked GROUP BY station, device, file_checksum, socket),
  pooled AS (
    SELECT t.*, sum(insertions) OVER g AS group_insertions, sum(fails) OVER g AS group_fails,
           count(*) OVER g AS sockets
    FROM tallies t WINDOW g AS (PARTITION BY station, device, file_checksum)),
  tested AS (
    SELECT p.*, round(100.0 * (insertions - fails) / insertions, 1) AS yield,
           CASE WHEN group_insertions > insertions
                THEN 100.0 * (group_insertions - insertions - (group_fails - fails))
                     / (group_insertions - insertions) END AS others_yield,
           CASE WHEN group_insertions > insertions
                THEN ordevan.fisher_upper_tail(fails, insertions, group_fails::bigint,
                                               group_insertions::bigint)
                ELSE 1 END AS p_value
    FROM pooled p),
  holm AS (
    SELECT t.*, bool_and(p_value <= 0.001 / (sockets - k + 1))
                  OVER (PARTITION BY station, device, file_checksum ORDER BY p_value, socket
                        ROWS UNBOUNDED PRECEDING) AS significant
    FROM (SELECT tested.*, row_number() OVER (PARTITION BY station, device, file_checksum
                                              ORDER BY p_value, socket) AS k
          FROM tested) t)
  SELECT station, device, file_checksum, socket, insertions, insertions - fails AS passes, fails,
         yield, round(others_yield, 1) AS others_yield, p_value, fail_run,
         significant AND others_yield - 100.0 * (insertions - fails) / insertions >= 2 AS weak,
         fail_run >= 5 AS run_flagged,
         (significant AND others_yield - 100.0 * (insertions - fails) / insertions >= 2)
           OR fail_run >= 5 AS flagged
  FROM holm;

-- The sockets that fall behind.
CREATE OR REPLACE VIEW ordevan.sockets_behind AS
  SELECT * FROM ordevan.socket_health WHERE flagged;

-- Each station's latest socket insertion counts (SOCKET CNT read in its cycles), to hold
-- against the sockets' life: the socket-counts step's readings, or in lines written before
-- those, its sockets.
CREATE OR REPLACE VIEW ordevan.socket_counts AS
  SELECT DISTINCT ON (c.station) c.station, c.time, c.record_id,
         (SELECT array_agg(CASE WHEN v ~ '^[0-9]{1,18}$' THEN v::bigint END ORDER BY n)
          FROM jsonb_array_elements_text(r.counted) WITH ORDINALITY AS e(v, n)) AS counts
  FROM ordevan.cycles c,
       jsonb_array_elements(CASE WHEN jsonb_typeof(c.line->'steps') = 'array'
                                 THEN c.line->'steps' ELSE '[]'::jsonb END) AS step,
       LATERAL (SELECT CASE WHEN jsonb_typeof(step->'readings') = 'array'
                            THEN step->'readings' ELSE step->'sockets' END AS counted) AS r
  WHERE step->>'step' = 'socket-counts'
    AND CASE WHEN jsonb_typeof(r.counted) = 'array' THEN jsonb_array_length(r.counted) END = 8
  ORDER BY c.station, c.time DESC, c.cycle DESC;

-- 3: the socket views read the operation lines of record schema 4 (pass, fail) beside the
-- earlier ones (Success, Fail).
DELETE FROM ordevan.schema_info;
INSERT INTO ordevan.schema_info (version) VALUES (3);
