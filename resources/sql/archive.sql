-- Company archive (dati/archivio.fdb of a company): launches, the master data the launch editor
-- reads (clients, items, customer order rows, recipes), named settings, and the window
-- positions, grid layouts and grid settings of the data grid.
--
-- Run by the host's set-up code (which expands the INPUT line with the named file of this
-- folder) through the database layer's script runner, or by isql from this folder after a
-- CREATE DATABASE line. Text columns use the database default character set WIN1252.
--
-- Indexes. The lists search the server with conditions of the forms
--   (COL >= 'x'), (COL LIKE 'x%'), (COL LIKE '%x%')
-- on the column itself or, with "Upper" ticked (the default), on UPPER(COL), and order by the
-- column whose title is double-clicked. An index on the column serves ordering (the first rows
-- come without sorting the table), ">=" and "LIKE 'x%'"; an index on UPPER(COL) serves the same
-- conditions in upper case. "LIKE '%x%'" reads the whole table whatever the indexes.
--   VERDIXLANCI: client code (both), client name (upper case), item code and extension (both),
--                status, creation and expiry dates, lot (upper case: lots are typed in capitals),
--                EAN; the key orders the list by default.
--   CLIENTI, ANAMAG: code and description (name); ANAMAG also code with extension, which the
--                editor reads an item's description by, and EAN.
--   ORDC: document number and date, client; VERDIXRICETTE: recipe name.
-- Columns of small domain or rarely searched (STATUS1, the description, the order references,
-- the line settings and counters) have none: every index slows down every insert of a launch.

ALTER DATABASE SET DEFAULT CHARACTER SET WIN1252;
COMMIT;

-- Named settings, common (UTENTE null) or per user, some grouped by project and situation
-- (TIPO 'TBX'). Rows are inserted without a column list, so the column order is fixed.
-- CODPROGETTO and CODSITUAZIONE are written as quoted text; UTENTE is compared with both
-- quoted and bare numbers, which an INTEGER column takes.
CREATE GENERATOR CODICETABXCOUNTER;
CREATE TABLE TABX (
    CODICE              INTEGER NOT NULL,
    CODPROGETTO         VARCHAR(15),
    CODSITUAZIONE       VARCHAR(15),
    TIPO                VARCHAR(10),
    NOME                VARCHAR(64),
    NUMERO              DOUBLE PRECISION,
    TESTO               VARCHAR(512),
    DATA                DATE,
    MEMO                BLOB SUB_TYPE TEXT,
    LIVELLO1            SMALLINT,
    LIVELLO2            SMALLINT,
    UTENTE              INTEGER,
    CONSTRAINT PK_TABX PRIMARY KEY (CODICE)
);
CREATE INDEX IX_TABX_NOME ON TABX (NOME, UTENTE);

-- Window positions and the search dialog's last choices. The statements write these column
-- names bare and mixed case (WHERE (CodiceSituazione=1)), which the server reads upper case,
-- and quote only the table name ("STOPOS1"): so table and columns are declared unquoted.
CREATE TABLE STOPOS1 (
    CodiceProgetto      INTEGER NOT NULL,
    CodiceSituazione    INTEGER NOT NULL,
    CodiceUtente        INTEGER NOT NULL,
    PosX                INTEGER,
    PosY                INTEGER,
    DimX                INTEGER,
    DimY                INTEGER,
    Info1               INTEGER,
    Info3               INTEGER,
    Info4               INTEGER,
    CONSTRAINT PK_STOPOS1 PRIMARY KEY (CodiceProgetto, CodiceSituazione, CodiceUtente)
);

-- Column layouts of the grids: one row per column of one layout. NOMECAMPO holds a field name
-- (at most 31 characters), NOMECOLONNA the first 25 characters of a title. Colours are kept as
-- 64-bit numbers so that system colours (0x80000001) and colours with an alpha byte fit
-- unsigned. No key: a layout is deleted and written again as a whole.
CREATE TABLE STOASP1 (
    CODICEPROGETTO      INTEGER NOT NULL,
    CODICESITUAZIONE    INTEGER NOT NULL,
    CODICEUTENTE        INTEGER NOT NULL,
    NOMECAMPO           VARCHAR(31),
    LARGHEZZA           INTEGER,
    POSIZIONE           INTEGER,
    NOMECOLONNA         VARCHAR(25),
    ORDINAMENTO         INTEGER,
    VISIBILE            INTEGER,
    COLORECOLONNA       BIGINT,
    ORIGINE             VARCHAR(255)
);
CREATE INDEX IX_STOASP1_CHIAVE ON STOASP1 (CODICEPROGETTO, CODICESITUAZIONE, CODICEUTENTE);

-- Grid settings per user and project; read with bare mixed-case names like STOPOS1.
CREATE TABLE SETGRID (
    CodiceUtente        INTEGER NOT NULL,
    CodiceProgetto      INTEGER NOT NULL,
    ColoreRecordSelez   BIGINT,
    ColoreCampiIndic    BIGINT,
    ColoreCampoOrd      BIGINT,
    AbilitaTimerRic     SMALLINT,
    AbilitaRicF5Sempre  SMALLINT,
    CONSTRAINT PK_SETGRID PRIMARY KEY (CodiceUtente, CodiceProgetto)
);

-- Clients. The launch copies RAGSOC to CODICEPAESE into its own columns of the same sizes.
CREATE TABLE CLIENTI (
    CODICE              VARCHAR(10) NOT NULL,
    RAGSOC              VARCHAR(255),
    INDIRIZZO           VARCHAR(64),
    CAP                 VARCHAR(10),
    CITTA               VARCHAR(64),
    PROVINCIA           VARCHAR(2),
    CODICEPAESE         VARCHAR(2),
    PARTITAIVA          VARCHAR(16),
    TELEFONO            VARCHAR(20),
    EMAIL               VARCHAR(64),
    CONSTRAINT PK_CLIENTI PRIMARY KEY (CODICE)
);
CREATE INDEX IX_CLIENTI_RAGSOC ON CLIENTI (RAGSOC);
CREATE INDEX IX_CLIENTI_RAGSOC_UP ON CLIENTI COMPUTED BY (UPPER(RAGSOC));
CREATE INDEX IX_CLIENTI_CODICE_UP ON CLIENTI COMPUTED BY (UPPER(CODICE));

-- Items. An item is named by CODICE and ESTENSIONE (null for most items); CODICE2 is its EAN.
CREATE TABLE ANAMAG (
    ID                  INTEGER NOT NULL,
    CODICE              VARCHAR(30) NOT NULL,
    ESTENSIONE          VARCHAR(3),
    CODICE2             VARCHAR(13),
    DESCRIZIONE1        VARCHAR(80),
    DESCRIZIONE2        VARCHAR(80),
    UNITAMISURA         VARCHAR(3),
    PESO_NETTO          INTEGER,
    CONSTRAINT PK_ANAMAG PRIMARY KEY (ID)
);
CREATE INDEX IX_ANAMAG_CODICE ON ANAMAG (CODICE, ESTENSIONE);
CREATE INDEX IX_ANAMAG_CODICE_UP ON ANAMAG COMPUTED BY (UPPER(CODICE));
CREATE INDEX IX_ANAMAG_CODICE2 ON ANAMAG (CODICE2);
CREATE INDEX IX_ANAMAG_DESCRIZIONE1 ON ANAMAG (DESCRIZIONE1);
CREATE INDEX IX_ANAMAG_DESCRIZIONE1_UP ON ANAMAG COMPUTED BY (UPPER(DESCRIZIONE1));

-- Customer order rows: one row per line of an order document.
CREATE TABLE ORDC (
    ID                  INTEGER NOT NULL,
    NDOCUMENTO          VARCHAR(12),
    DATADOCUMENTO       DATE,
    LINEA               VARCHAR(8),
    CODICECLIENTE       VARCHAR(10),
    CODICEARTICOLO      VARCHAR(30),
    ESTENSIONE          VARCHAR(3),
    DESCRIZIONE         VARCHAR(80),
    QUANTITA            INTEGER,
    DATACONSEGNA        DATE,
    CONSTRAINT PK_ORDC PRIMARY KEY (ID)
);
CREATE INDEX IX_ORDC_NDOCUMENTO ON ORDC (NDOCUMENTO, LINEA);
CREATE INDEX IX_ORDC_DATADOCUMENTO ON ORDC (DATADOCUMENTO);
CREATE INDEX IX_ORDC_CODICECLIENTE ON ORDC (CODICECLIENTE);

-- Recipes of the line: weight, tolerances and box of a product.
CREATE TABLE VERDIXRICETTE (
    ID                  INTEGER NOT NULL,
    NOME_RICETTA        VARCHAR(20) NOT NULL,
    DESCRIZIONE         VARCHAR(80),
    PESO                INTEGER,
    TOLLERANZA_PIU      INTEGER,
    TOLLERANZA_MENO     INTEGER,
    NOME_SCATOLA        VARCHAR(10),
    TIPO_SCATOLA        INTEGER,
    LUNGHEZZA           INTEGER,
    LARGHEZZA           INTEGER,
    ALTEZZA             INTEGER,
    CONSTRAINT PK_VERDIXRICETTE PRIMARY KEY (ID)
);
CREATE INDEX IX_VERDIXRICETTE_NOME ON VERDIXRICETTE (NOME_RICETTA);

-- Launches: the table, then its search indexes, then the generator of its keys.
INPUT verdixlanci.sql;

CREATE INDEX IX_VERDIXLANCI_CLIENTE ON VERDIXLANCI (CODICE_CLIENTE);
CREATE INDEX IX_VERDIXLANCI_CLIENTE_UP ON VERDIXLANCI COMPUTED BY (UPPER(CODICE_CLIENTE));
CREATE INDEX IX_VERDIXLANCI_RAGSOC_UP ON VERDIXLANCI COMPUTED BY (UPPER(RAGSOC));
CREATE INDEX IX_VERDIXLANCI_ARTICOLO ON VERDIXLANCI (CODICE_ARTICOLO, ESTENSIONE_CODICE);
CREATE INDEX IX_VERDIXLANCI_ARTICOLO_UP ON VERDIXLANCI COMPUTED BY (UPPER(CODICE_ARTICOLO));
CREATE INDEX IX_VERDIXLANCI_STATUS ON VERDIXLANCI (STATUS);
CREATE INDEX IX_VERDIXLANCI_DATA_CREAZIONE ON VERDIXLANCI (DATA_CREAZIONE);
CREATE INDEX IX_VERDIXLANCI_SCADENZA ON VERDIXLANCI (SCADENZA);
CREATE INDEX IX_VERDIXLANCI_LOTTO_UP ON VERDIXLANCI COMPUTED BY (UPPER(LOTTO));
CREATE INDEX IX_VERDIXLANCI_CODICE_EAN ON VERDIXLANCI (CODICE_EAN);

CREATE GENERATOR IDVERDIXLANCICOUNTER;
COMMIT;
