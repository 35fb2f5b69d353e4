-- SQLite's functions and text forms that the HTTP tests' own SQL uses, for
-- their databases on PostgreSQL only (see harness.mjs); the server never sees them.
CREATE FUNCTION sqlite_text(x double precision) RETURNS text LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN x = trunc(x) AND abs(x) < 1e15 THEN trunc(x)::bigint::text || '.0'
    ELSE rtrim(to_char(x, '9.99999999999999EEEE')::numeric::text, '0') END $$;
CREATE FUNCTION sqlite_text(x boolean) RETURNS text LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN x THEN '1' ELSE '0' END $$;
CREATE FUNCTION sqlite_cat(a text, b double precision) RETURNS text LANGUAGE sql IMMUTABLE AS $$ SELECT a || sqlite_text(b) $$;
CREATE FUNCTION sqlite_cat(a double precision, b text) RETURNS text LANGUAGE sql IMMUTABLE AS $$ SELECT sqlite_text(a) || b $$;
CREATE FUNCTION sqlite_cat(a text, b boolean) RETURNS text LANGUAGE sql IMMUTABLE AS $$ SELECT a || sqlite_text(b) $$;
CREATE FUNCTION sqlite_cat(a boolean, b text) RETURNS text LANGUAGE sql IMMUTABLE AS $$ SELECT sqlite_text(a) || b $$;
CREATE FUNCTION sqlite_cat(a text, b bigint) RETURNS text LANGUAGE sql IMMUTABLE AS $$ SELECT a || b::text $$;
CREATE FUNCTION sqlite_cat(a bigint, b text) RETURNS text LANGUAGE sql IMMUTABLE AS $$ SELECT a::text || b $$;
CREATE FUNCTION sqlite_cat(a text, b integer) RETURNS text LANGUAGE sql IMMUTABLE AS $$ SELECT a || b::text $$;
CREATE FUNCTION sqlite_cat(a integer, b text) RETURNS text LANGUAGE sql IMMUTABLE AS $$ SELECT a::text || b $$;
-- Whole numbers as they are: without these, "||" would take them as reals.
CREATE OPERATOR || (LEFTARG = text, RIGHTARG = bigint, FUNCTION = sqlite_cat);
CREATE OPERATOR || (LEFTARG = bigint, RIGHTARG = text, FUNCTION = sqlite_cat);
CREATE OPERATOR || (LEFTARG = text, RIGHTARG = integer, FUNCTION = sqlite_cat);
CREATE OPERATOR || (LEFTARG = integer, RIGHTARG = text, FUNCTION = sqlite_cat);
CREATE OPERATOR || (LEFTARG = text, RIGHTARG = double precision, FUNCTION = sqlite_cat);
CREATE OPERATOR || (LEFTARG = double precision, RIGHTARG = text, FUNCTION = sqlite_cat);
CREATE OPERATOR || (LEFTARG = text, RIGHTARG = boolean, FUNCTION = sqlite_cat);
CREATE OPERATOR || (LEFTARG = boolean, RIGHTARG = text, FUNCTION = sqlite_cat);
CREATE FUNCTION typeof(x anyelement) RETURNS text LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN x IS NULL THEN 'null'
    WHEN pg_typeof(x) IN ('bigint'::regtype, 'integer'::regtype, 'smallint'::regtype, 'boolean'::regtype) THEN 'integer'
    WHEN pg_typeof(x) IN ('double precision'::regtype, 'real'::regtype, 'numeric'::regtype) THEN 'real'
    ELSE 'text' END $$;
CREATE FUNCTION quote(x anyelement) RETURNS text LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN x IS NULL THEN 'NULL'
    WHEN pg_typeof(x) IN ('double precision'::regtype, 'real'::regtype) THEN sqlite_text(x::text::double precision)
    WHEN pg_typeof(x) = 'boolean'::regtype THEN sqlite_text(x::text::boolean)
    WHEN pg_typeof(x) IN ('bigint'::regtype, 'integer'::regtype, 'smallint'::regtype, 'numeric'::regtype) THEN x::text
    ELSE quote_literal(x::text) END $$;
CREATE FUNCTION ifnull(a anycompatible, b anycompatible) RETURNS anycompatible LANGUAGE sql IMMUTABLE AS $$ SELECT coalesce(a, b) $$;
CREATE FUNCTION ifnull(a bigint, b text) RETURNS text LANGUAGE sql IMMUTABLE AS $$ SELECT coalesce(a::text, b) $$;
CREATE FUNCTION sqlite_group_step(acc text, x text) RETURNS text LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN x IS NULL THEN acc WHEN acc IS NULL THEN x ELSE acc || ',' || x END $$;
CREATE AGGREGATE group_concat(text) (SFUNC = sqlite_group_step, STYPE = text);
CREATE FUNCTION sqlite_group_step(acc text, x text, separator text) RETURNS text LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN x IS NULL THEN acc WHEN acc IS NULL THEN x ELSE acc || separator || x END $$;
CREATE AGGREGATE group_concat(text, text) (SFUNC = sqlite_group_step, STYPE = text);
CREATE FUNCTION printf(format text, VARIADIC args anycompatiblearray) RETURNS text LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  out text := '';
  i int := 1;
  n int := 1;
  directive text[];
BEGIN
  WHILE i <= length(format) LOOP
    IF substr(format, i, 1) <> '%' THEN
      out := out || substr(format, i, 1);
      i := i + 1;
      CONTINUE;
    END IF;
    directive := regexp_match(substr(format, i), '^%(0?)([0-9]*)(?:\.([0-9]+))?([dfs])');
    IF directive[4] = 'd' THEN
      out := out || lpad(trunc(args[n]::text::numeric)::text, coalesce(nullif(directive[2], '')::int, 0), CASE WHEN directive[1] = '0' THEN '0' ELSE ' ' END);
    ELSIF directive[4] = 'f' THEN
      out := out || to_char(round(args[n]::text::numeric, coalesce(directive[3]::int, 6)), 'FM999999999999990' || CASE WHEN coalesce(directive[3]::int, 6) > 0 THEN '.' || repeat('0', coalesce(directive[3]::int, 6)) ELSE '' END);
    ELSE
      out := out || args[n]::text;
    END IF;
    n := n + 1;
    i := i + length('%' || directive[1] || directive[2] || coalesce('.' || directive[3], '') || directive[4]);
  END LOOP;
  RETURN out;
END $$;
CREATE FUNCTION hex(x text) RETURNS text LANGUAGE sql IMMUTABLE AS $$
  SELECT upper(encode(convert_to(x, 'SQL_ASCII'), 'hex')) $$;
-- A cast to BLOB names a text here (length() counts its characters in a UTF8
-- database, its bytes in an SQL_ASCII one; the tests take it of ASCII texts).
CREATE DOMAIN blob AS text;
