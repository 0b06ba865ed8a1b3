-- User database of the host program (user/user.fdb under the base directory): the users, their
-- parameters by company with a digest of them, and the host's record of the windows it opens.
-- The form-script table TABSCRIPT is not defined here: the module creates it on first use.
--
-- Run by the host's set-up code through the database layer's script runner, or by isql after a
-- CREATE DATABASE line. Text columns use the database default character set WIN1252, as every
-- connection of the system does.

ALTER DATABASE SET DEFAULT CHARACTER SET WIN1252;
COMMIT;

-- CODICE is the user number the host passes to the module. Statements compare it both with a
-- number and with a quoted number ('5'): an INTEGER column takes both.
CREATE TABLE UTENTI (
    CODICE              INTEGER NOT NULL,
    NOMEUTENTE          VARCHAR(64),
    PWDUTENTE           VARCHAR(64),
    DITTA               VARCHAR(64),
    PROFILOSICUREZZA    INTEGER,
    -- INI text of all the user's TABDORVANE rows ("[DITTA]\nNOME=VALORE\n..."), line feeds only;
    -- null when the user has no parameters.
    DORVANE             BLOB SUB_TYPE TEXT,
    CONSTRAINT PK_UTENTI PRIMARY KEY (CODICE)
);
-- Users are also looked up by name (login, company of a user).
CREATE INDEX IX_UTENTI_NOMEUTENTE ON UTENTI (NOMEUTENTE);

-- One row per user, section and parameter. PROGRESSIVO numbers a user's rows in order of
-- insertion (1 for the first), across all sections.
CREATE TABLE TABDORVANE (
    UTENTE              INTEGER NOT NULL,
    INTESTAZIONE        VARCHAR(64),
    PARAMETRO           VARCHAR(128),
    VALORE              VARCHAR(1024),
    PROGRESSIVO         INTEGER
);
CREATE INDEX IX_TABDORVANE_PARAMETRO ON TABDORVANE (UTENTE, INTESTAZIONE, PARAMETRO);

-- One row per function opened by the host. IDFINESTRA is the opening number handed to the
-- module (from IDFINESTRACOUNTER); the module writes the window handle into HANDLEFINESTRA as
-- signed decimal text and compares IDFINESTRA with a quoted number.
CREATE GENERATOR IDFINESTRACOUNTER;
CREATE TABLE ZOVRILOGFUNZ (
    IDFINESTRA          INTEGER NOT NULL,
    HANDLEFINESTRA      VARCHAR(24),
    UTENTE              INTEGER,
    FUNZIONE            VARCHAR(64),
    DATAORA_APERTURA    TIMESTAMP,
    CONSTRAINT PK_ZOVRILOGFUNZ PRIMARY KEY (IDFINESTRA)
);
COMMIT;
