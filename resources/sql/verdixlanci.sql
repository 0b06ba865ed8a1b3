-- The launch table VERDIXLANCI: one row per production launch. The company archive and the
-- production database read by the line hold the same table, so both scripts take it from here
-- (archive.sql and production.sql include this file with INPUT). The column order matters: the
-- transfer to production writes the whole row in this order.
--
-- Sizes of the text columns are the input limits of the launch editor; the client columns
-- (RAGSOC to SIGLANAZIONE) have the sizes of the CLIENTI columns they are copied from. Numeric
-- columns are 32-bit integers, as the editor converts them; dates typed by the user are DATE,
-- times set by the server or by the transfer are TIMESTAMP. STATUS1 is VARCHAR so that the
-- trailing blank of "LAVORAZIONE IN CORSO " is stored as written.

CREATE TABLE VERDIXLANCI (
    ID                  INTEGER NOT NULL,
    CODICE_CLIENTE      VARCHAR(10),
    CODICE_ARTICOLO     VARCHAR(30),
    ESTENSIONE_CODICE   VARCHAR(3),
    DATA_CREAZIONE      TIMESTAMP,
    OPERATORE_CREAZIONE INTEGER,
    STATUS              VARCHAR(10),
    STATUS1             VARCHAR(25),
    DESCRIZIONE         VARCHAR(30),
    PESO                INTEGER,
    LUNGHEZZA           INTEGER,
    LARGHEZZA           INTEGER,
    ALTEZZA             INTEGER,
    NUMERO_COLLI        INTEGER,
    CODICE_EAN          VARCHAR(13),
    LOTTO               VARCHAR(25),
    SCADENZA            DATE,
    DATA_PRODUZIONE     TIMESTAMP,
    RIFORD_ID           INTEGER,
    RIFORD_LINEA        VARCHAR(8),
    RIFORD_DATA         DATE,
    RIFORD_NUM          VARCHAR(12),
    RIF_COMMESSA        VARCHAR(10),
    NOME_RICETTA        VARCHAR(20),
    ID_RICETTA          INTEGER,
    TOLLERANZA_PIU      INTEGER,
    TOLLERANZA_MENO     INTEGER,
    NOME_SCATOLA        VARCHAR(10),
    TIPO_SCATOLA        INTEGER,
    POS_PACCO_2         INTEGER,
    STATO_STAMPANTE     INTEGER,
    STATO_BILANCIA      INTEGER,
    STATO_ESPULSORE     INTEGER,
    CONF_NASTRINO_1     INTEGER,
    CONF_NASTRINO_2     INTEGER,
    CONF_NASTRINO_3     INTEGER,
    CONF_NASTRATRICE    INTEGER,
    CONT_CARTONI_LAV    INTEGER,
    CONT_CARTONI_SCART  INTEGER,
    TMER_PRE_PESO       INTEGER,
    TIMER_POST_PESO     INTEGER,
    RAGSOC              VARCHAR(255),
    INDIRIZZO           VARCHAR(64),
    CAP                 VARCHAR(10),
    CITTA               VARCHAR(64),
    PROVINCIA           VARCHAR(2),
    SIGLANAZIONE        VARCHAR(2),
    DATAORA_TRASFPROD   TIMESTAMP,
    OPERATORE_TRASFPROD INTEGER,
    CONSTRAINT PK_VERDIXLANCI PRIMARY KEY (ID)
);
