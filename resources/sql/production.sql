-- Production database (produzione/produzione.fdb of a company, named by the archive setting
-- "DBProduzLanci"): the launches handed to the packaging line. The transfer copies a launch
-- row here with the same key and the same columns, so the table is the archive's own definition.
-- The line looks launches up by key only: no further indexes.
--
-- Run by the host's set-up code (which expands the INPUT line) through the database layer's
-- script runner, or by isql from this folder after a CREATE DATABASE line.

ALTER DATABASE SET DEFAULT CHARACTER SET WIN1252;
COMMIT;

INPUT verdixlanci.sql;
COMMIT;
