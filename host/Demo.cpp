// The demo company "DEMO": a packaging and labelling plant that packs and labels food products
// for its clients. Master data is written out below; customer order rows and launches are
// generated from it with a fixed seed over a fixed calendar, so every run writes the same rows.

#include "Demo.h"

#include "IBX.h"

#include <QDir>
#include <QHash>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace hostcore {

namespace {

// SplitMix64: small, fast, and the same sequence on every platform and library.
class Rng {
public:
    explicit Rng(uint64_t seed) : s_(seed) {}
    // The state moves on by a fixed step and the result is mixed from a copy of it, so the n-th
    // number depends on nothing but the seed and n. Unsigned arithmetic wraps by definition, which
    // keeps the sequence equal on each platform.
    uint64_t Next() {
        uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1. n has to be at least 1, since a remainder by zero is undefined; callers
    // that pick from a vector must know that it is not empty.
    int Below(int n) { return int(Next() % uint64_t(n)); }
    // Both ends can come out: Between(5, 21) is 5 + Below(17). hi must not be smaller than lo.
    int Between(int lo, int hi) { return lo + Below(hi - lo + 1); }
    // Keeps the top 53 bits, as many as a double holds exactly, and scales them by 2 to the power
    // of -53, so the result is at least 0 and stays below 1.
    double Unit() { return double(Next() >> 11) * (1.0 / 9007199254740992.0); }
    // Uses up one number of the sequence whatever p is. The comparison is strict, so a p of 0
    // cannot succeed and a p of 1 cannot fail.
    bool Chance(double p) { return Unit() < p; }

private:
    // Each draw changes this state, so adding, removing or reordering a draw anywhere changes the
    // random values generated after it.
    uint64_t s_;
};

// Another value here gives other orders, VAT numbers and launches; the master data in the tables
// below does not depend on it.
constexpr uint64_t Seed = 20241213;

struct BoxFormat {
    const char* name;          // NOME_SCATOLA
    int type;                  // 1 American case, 2 tray, 3 wrap-around, 4 display box
    int length, width, height; // mm
    // BuildItems divides this by the weight of one piece to find how many pieces go into a carton.
    int capacity;              // grams of product it takes
};

// Indexed by the Box enum below, so the rows have to stay in the order of its enumerators.
const BoxFormat Boxes[] = {
    {"AM30X20", 1, 300, 200, 150, 4000},  {"AM40X30", 1, 400, 300, 200, 8000},
    {"AM60X40", 1, 600, 400, 250, 15000}, {"VAS30X20", 2, 300, 200, 80, 1500},
    {"VAS40X30", 2, 400, 300, 100, 3000}, {"WA35X25", 3, 350, 250, 180, 6000},
    {"ESP40X30", 4, 400, 300, 120, 3000},
};
// Positions in Boxes, not codes that are stored: the value written to TIPO_SCATOLA is
// BoxFormat::type. A new box needs its row and its enumerator at the same position.
enum Box { AM30, AM40, AM60, VAS30, VAS40, WA35, ESP40 };

struct ItemDef {
    const char* code;
    // Code and extension together identify an item: SAL-PRS090 stands in the table twice, once
    // without an extension and once with "EXP". A nullptr is written as a null column.
    const char* extension; // nullptr: none
    const char* description1;
    const char* description2;
    int weight;    // grams of one piece
    // Counted in calendar days and added to the production day of a launch to give its SCADENZA.
    int shelfDays; // best before, from production
    Box box;
};

// The position gives the item its id, starting at 1, and its EAN is computed from that id. A row
// inserted in the middle therefore changes the id and the EAN of the rows after it; new items are
// best added at the end.
const ItemDef Items[] = {
    {"FRM-TAL250", nullptr, "Taleggio DOP porzionato 250 g",
     "Formaggio a pasta molle e crosta lavata", 250, 45, VAS30},
    {"FRM-STR200", nullptr, "Strachitunt DOP spicchio 200 g", "Formaggio erborinato a due paste",
     200, 60, VAS30},
    {"FRM-BRA300", nullptr, "Formai de Mut dell'Alta Valle Brembana DOP 300 g", "", 300, 90, VAS30},
    {"FRM-PR24-300", nullptr, "Parmigiano Reggiano DOP 24 mesi spicchio 300 g",
     "Stagionatura minima 24 mesi", 300, 120, AM30},
    {"FRM-PR24-300", "EXP", "Parmigiano Reggiano PDO aged 24 months 300 g", "Export pack EN/DE/FR",
     300, 120, AM30},
    {"FRM-PRG100", nullptr, "Parmigiano Reggiano DOP grattugiato fresco 100 g", "", 100, 60, ESP40},
    {"SAL-PRS090", nullptr, "Prosciutto di Parma DOP affettato 90 g",
     "Vaschetta in atmosfera protettiva", 90, 60, VAS30},
    {"SAL-PRS090", "EXP", "Parma ham PDO sliced 90 g", "Export pack", 90, 60, VAS30},
    {"SAL-CPP100", nullptr, "Coppa di Parma IGP affettata 100 g", "", 100, 50, VAS30},
    {"SAL-SLM120", nullptr, "Salame Felino IGP affettato 120 g", "", 120, 60, VAS30},
    {"SAL-SDN080", nullptr, "Prosciutto di San Daniele DOP affettato 80 g", "", 80, 60, VAS30},
    {"SAL-SDN080", "EXP", "San Daniele Schinken g.U. geschnitten 80 g", "Exportpackung DE/AT", 80,
     60, VAS30},
    {"SAL-CIA300", nullptr, "Ciauscolo IGP trancio 300 g", "", 300, 120, AM30},
    {"SAL-LON080", nullptr, "Lonza stagionata affettata 80 g", "", 80, 45, VAS30},
    {"PAS-SPA500", nullptr, "Spaghetti di Gragnano IGP trafilati al bronzo 500 g",
     "Essiccazione lenta a bassa temperatura", 500, 730, AM40},
    {"PAS-PAC500", nullptr, "Paccheri di Gragnano IGP 500 g", "", 500, 730, AM40},
    {"PAS-FUS500", nullptr, "Fusilli lunghi bucati 500 g", "", 500, 730, AM40},
    {"PAS-STR500", nullptr, "Strangozzi umbri all'uovo 500 g", "", 500, 365, AM40},
    {"OLI-EVO075", nullptr, "Olio extravergine di oliva Coratina 0,75 l",
     "Bottiglia in vetro scuro", 690, 540, AM30},
    {"OLI-EVO5L", nullptr, "Olio extravergine di oliva latta 5 l", "", 4580, 540, AM60},
    {"DOL-TOR250", nullptr, "Torrone friabile alla Nocciola Piemonte IGP 250 g", "", 250, 365,
     ESP40},
    {"DOL-BAC200", nullptr, "Baci di dama alla nocciola 200 g", "", 200, 180, ESP40},
    {"CON-PEL400", nullptr, "Pomodori pelati 400 g", "Latta con apertura facile", 400, 1095, WA35},
    {"CON-PAS700", nullptr, "Passata di pomodoro 700 g", "Bottiglia in vetro", 700, 730, WA35},
    {"CON-PIE250", nullptr, "Pomodorino del Piennolo del Vesuvio DOP 250 g", "Vasetto in vetro",
     250, 730, WA35},
    {"CAF-MOR250", nullptr, "Caffè macinato miscela Oro per moka 250 g", "", 250, 540, ESP40},
    {"CAF-MOR250", "EXP", "Caffè macinato Oro 250 g - confezione export", "", 250, 540, ESP40},
    {"CAF-GRN1KG", nullptr, "Caffè in grani miscela Bar 1 kg", "Valvola salva aroma", 1000, 540,
     AM40},
    {"RIS-CAR1KG", nullptr, "Riso Carnaroli classico 1 kg sottovuoto", "", 1000, 540, AM40},
    {"RIS-ARB500", nullptr, "Riso Arborio 500 g", "", 500, 540, AM30},
    {"FOR-FOC500", nullptr, "Focaccia veneta tradizionale 500 g", "", 500, 120, AM40},
    {"FOR-BUS300", nullptr, "Biscotti bussolai buranelli 300 g", "", 300, 240, ESP40},
    {"ACE-BAL250", nullptr, "Aceto balsamico di Modena IGP 250 ml", "", 265, 1825, AM30},
    {"LAT-BUR250", nullptr, "Burro di malga 250 g", "", 250, 60, VAS30},
    {"LAT-YOG500", nullptr, "Yogurt intero alla vaniglia 500 g", "", 500, 30, VAS40},
    {"FAR-TIP01K", nullptr, "Farina di grano tenero tipo 0 1 kg", "", 1000, 365, AM40},
    {"FRU-NET1KG", nullptr, "Pesche nettarine vassoio 1 kg", "Categoria I", 1000, 7, VAS40},
    {"FRU-ALB500", nullptr, "Albicocche cestino 500 g", "Categoria I", 500, 6, VAS40},
    {"GEL-FDL500", nullptr, "Gelato fior di latte vaschetta 500 g", "", 500, 540, AM40},
    {"BIS-CAN250", nullptr, "Cantucci toscani IGP alle mandorle 250 g", "", 250, 365, ESP40},
    {"BIS-BUC500", nullptr, "Buccellato di Lucca 500 g", "", 500, 90, AM40},
    {"MOZ-BUF250", nullptr, "Mozzarella di Bufala Campana DOP 250 g",
     "Busta con liquido di governo", 250, 21, VAS40},
    {"MOZ-BOC125", nullptr, "Bocconcini di bufala 125 g", "", 125, 21, VAS40},
    {"GRS-STI250", nullptr, "Grissini stirati a mano 250 g", "", 250, 300, AM40},
    {"GRS-RUB200", nullptr, "Rubatà torinesi 200 g", "", 200, 300, AM40},
    {"CIO-FON100", nullptr, "Tavoletta di cioccolato fondente 70% 100 g", "", 100, 540, ESP40},
    {"CIO-GIA200", nullptr, "Gianduiotti assortiti 200 g", "", 200, 365, ESP40},
    {"AGR-ARA2KG", nullptr, "Arance rosse di Sicilia IGP rete 2 kg", "", 2000, 20, AM60},
    {"AGR-LIM1KG", nullptr, "Limoni di Siracusa IGP 1 kg", "", 1000, 25, AM40},
    {"PSC-CAN480", nullptr, "Cannoli siciliani con ricotta 6 pezzi 480 g", "", 480, 10, VAS40},
    {"PSC-CAS500", nullptr, "Cassata siciliana 500 g", "", 500, 15, AM40},
    {"PAN-ALT1KG", nullptr, "Pane di Altamura DOP 1 kg", "", 1000, 7, AM60},
    {"PAN-TAR250", nullptr, "Taralli pugliesi all'olio extravergine 250 g", "", 250, 180, AM30},
    {"PL-INS125", nullptr, "Insalata mista lavata pronta 125 g", "Marca del distributore", 125, 7,
     VAS40},
    {"PL-PEN500", nullptr, "Penne rigate di semola 500 g", "Marca del distributore", 500, 730,
     AM40},
    {"PL-OLI1L", nullptr, "Olio extravergine di oliva 100% italiano 1 l", "Marca del distributore",
     915, 540, AM30},
    {"PL-FRO400", nullptr, "Frollini al burro 400 g", "Marca del distributore", 400, 300, AM40},
    {"SUR-MIN450", nullptr, "Minestrone surgelato 14 verdure 450 g", "", 450, 540, AM40},
    {"SUR-SPI450", nullptr, "Spinaci in foglia surgelati 450 g", "", 450, 540, AM40},
    {"UOV-FRE6PZ", nullptr, "Uova fresche da galline allevate a terra 6 pz",
     "Categoria A, taglia M", 360, 28, AM40},
    {"UOV-TUO500", nullptr, "Tuorlo d'uovo pastorizzato 500 g", "", 500, 28, VAS40},
    {"SOT-CAR280", nullptr, "Carciofini sott'olio 280 g", "", 280, 730, WA35},
    {"SOT-FUN280", nullptr, "Funghi porcini trifolati 280 g", "", 280, 730, WA35},
};

struct ClientDef {
    const char* code;
    const char* name; // several lines are separated by CR LF, as typed into a memo
    const char* address;
    const char* postcode;
    const char* town;
    const char* province;
    const char* country;
    const char* phone;
    const char* email;
    // Each reference has to match an entry of Items exactly, extension included, because ItemIndex
    // turns it into a position there. The number of references also limits the lines of an order,
    // since an item is not repeated within one document.
    const char* items; // "CODE" or "CODE/EXTENSION", separated by blanks
    // The client is entered this many times in the list that orders are drawn from. The weights
    // below add up to 82, so a client of weight 5 gets about 5 orders in 82.
    int weight;        // how often the client orders
};

// Orders refer to clients by position in this table. Adding a client or changing a weight alters
// the draw in BuildOrders, and with it the orders and launches.
const ClientDef Clients[] = {
    {"C00001", "Caseificio Val Brembana S.r.l.", "Via Roma 18", "24012", "Val Brembilla", "BG",
     "IT", "0345 330218", "ordini@caseificiovalbrembana.it", "FRM-TAL250 FRM-STR200 FRM-BRA300", 3},
    {"C00002", "Salumificio F.lli Ferrari S.p.A.\r\nStabilimento di Langhirano",
     "Strada Provinciale per Torrechiara 45", "43013", "Langhirano", "PR", "IT", "0521 852140",
     "logistica@salumificioferrari.it", "SAL-PRS090 SAL-CPP100 SAL-SLM120", 5},
    {"C00003", "Pastificio Artigiano del Colle S.r.l.", "Via Vittorio Veneto 112", "80054",
     "Gragnano", "NA", "IT", "081 8012233", "info@pastificiodelcolle.it",
     "PAS-SPA500 PAS-PAC500 PAS-FUS500", 4},
    {"C00004", "Oleificio San Giorgio S.a.s. di Caputo Bruno & C.", "Contrada Piana degli Ulivi 7",
     "70037", "Ruvo di Puglia", "BA", "IT", "080 3611457", "vendite@oleificiosangiorgio.it",
     "OLI-EVO075 OLI-EVO5L", 2},
    {"C00005", "Dolciaria Monferrato S.r.l.", "Corso Alessandria 230", "14100", "Asti", "AT", "IT",
     "0141 276590", "commerciale@dolciariamonferrato.it", "DOL-TOR250 DOL-BAC200", 2},
    {"C00006", "Conserve Vesuviane S.p.A.", "Via Nazionale delle Puglie 88", "80040",
     "Poggiomarino", "NA", "IT", "081 5281904", "ordini@conservevesuviane.it",
     "CON-PEL400 CON-PAS700 CON-PIE250", 4},
    {"C00007", "Torrefazione Aurora S.r.l.", "Via dell'Artigianato 5", "37135", "Verona", "VR",
     "IT", "045 8203371", "ufficio.ordini@caffeaurora.it", "CAF-MOR250 CAF-GRN1KG", 3},
    {"C00008", "Riseria Lomellina di Pozzi Giovanni & Figli S.n.c.", "Cascina Santa Maria 3",
     "27036", "Mortara", "PV", "IT", "0384 98122", "riseria@riserialomellina.it",
     "RIS-CAR1KG RIS-ARB500", 2},
    {"C00009", "Prosciuttificio Colline di San Daniele S.r.l.", "Via Kennedy 27", "33038",
     "San Daniele del Friuli", "UD", "IT", "0432 957730", "spedizioni@collinesandaniele.it",
     "SAL-SDN080", 3},
    {"C00010", "Forneria Veneta S.n.c. di Zanetti M. e L.", "Via Postumia Est 60", "31048",
     "San Biagio di Callalta", "TV", "IT", "0422 895021", "forneriaveneta@pec.it",
     "FOR-FOC500 FOR-BUS300", 2},
    {"C00011", "Acetaia Estense S.r.l.", "Via per Formigine 14", "41043", "Formigine", "MO", "IT",
     "059 556412", "info@acetaiaestense.it", "ACE-BAL250", 1},
    {"C00012", "Latteria Sociale Alta Val d'Ega Soc. Agr. Coop.", "Via Carezza 9", "39056",
     "Nova Levante", "BZ", "IT", "0471 613088", "latteria@valdega.it", "LAT-BUR250 LAT-YOG500", 2},
    {"C00013", "Molino e Pastificio Umbro S.p.A.", "Via Piave 2, Zona Industriale Sant'Eraclio",
     "06034", "Foligno", "PG", "IT", "0742 391550", "ordini@molinoumbro.it",
     "FAR-TIP01K PAS-STR500", 2},
    {"C00014", "Frutta Fresca Romagna Soc. Coop. Agricola", "Via Emilia Ponente 1450", "47521",
     "Cesena", "FC", "IT", "0547 630912", "conferimenti@fruttafrescaromagna.it",
     "FRU-NET1KG FRU-ALB500", 3},
    {"C00015", "Gelateria Industriale Alpina S.r.l.", "Via Brennero 251", "38121", "Trento", "TN",
     "IT", "0461 824377", "produzione@gelatialpina.it", "GEL-FDL500", 1},
    {"C00016", "Biscottificio Lucchese S.r.l.", "Via di Sottomonte 33", "55100", "Lucca", "LU",
     "IT", "0583 491206", "info@biscottificiolucchese.it", "BIS-CAN250 BIS-BUC500", 2},
    {"C00017", "Caseificio Sociale di Castelnovo S.c.a.", "Via Statale 63 n. 12", "42035",
     "Castelnovo ne' Monti", "RE", "IT", "0522 812655", "caseificio@castelnovo.coop",
     "FRM-PR24-300 FRM-PRG100", 4},
    {"C00018", "Tenuta Volturno Mozzarella di Bufala S.r.l.", "Strada Statale Domitiana km 32,5",
     "81030", "Castel Volturno", "CE", "IT", "0823 764019", "ordini@tenutavolturno.it",
     "MOZ-BUF250 MOZ-BOC125", 3},
    {"C00019", "Grissinificio Torinese S.r.l.", "Via Pianezza 180", "10151", "Torino", "TO", "IT",
     "011 4553128", "amministrazione@grissinificiotorinese.it", "GRS-STI250 GRS-RUB200", 2},
    {"C00020", "Cioccolato Artigiano Perugino S.r.l.", "Via della Pallotta 19", "06126", "Perugia",
     "PG", "IT", "075 5058741", "shop@cioccolatoperugino.it", "CIO-FON100 CIO-GIA200", 2},
    {"C00021", "Agrumi di Sicilia Soc. Coop.", "Contrada Passo Martino", "95121", "Catania", "CT",
     "IT", "095 7130465", "commerciale@agrumidisicilia.it", "AGR-ARA2KG AGR-LIM1KG", 2},
    {"C00022", "Salumi Tipici Norcini S.r.l.", "Via delle Marcite 4", "06046", "Norcia", "PG", "IT",
     "0743 816230", "info@salumitipicinorcini.it", "SAL-CIA300 SAL-LON080", 2},
    {"C00023", "Distribuzione Alimentare Nord Ovest S.p.A.", "Via Achille Grandi 12", "20054",
     "Segrate", "MI", "IT", "02 26952210", "acquisti.freschi@danordovest.it",
     "PL-INS125 PL-PEN500 PL-FRO400", 5},
    {"C00024", "GDO Centro Italia Acquisti S.r.l.", "Viale Europa 55", "50126", "Firenze", "FI",
     "IT", "055 6810437", "ufficio.acquisti@gdocentroitalia.it", "PL-OLI1L PL-FRO400 PL-PEN500", 4},
    {"C00025", "Pasticceria Siciliana Industriale S.r.l.", "Via Giacomo Leopardi 25", "90141",
     "Palermo", "PA", "IT", "091 6259984", "ordini@pasticceriasiciliana.it",
     "PSC-CAN480 PSC-CAS500", 2},
    {"C00026", "Panificio Forno d'Oro di Altamura S.r.l.", "Via Santeramo 120", "70022", "Altamura",
     "BA", "IT", "080 3147762", "fornodoro@pec.it", "PAN-ALT1KG PAN-TAR250", 2},
    {"C00027", "Feinkost Alpen GmbH", "Museumstraße 14", "6020", "Innsbruck", "", "AT",
     "+43 512 563011", "einkauf@feinkost-alpen.at",
     "SAL-SDN080/EXP FRM-PR24-300/EXP CAF-MOR250/EXP", 2},
    {"C00028", "Delikatessen Müller GmbH", "Leopoldstraße 88", "80802", "München", "", "DE",
     "+49 89 3304127", "bestellung@delikatessen-mueller.de",
     "SAL-PRS090/EXP SAL-SDN080/EXP FRM-PR24-300/EXP", 2},
    {"C00029", "Épicerie Fine Lyonnaise SARL", "12 Rue de la République", "69002", "Lyon", "", "FR",
     "+33 4 78 42 19 06", "commandes@epicerie-lyonnaise.fr",
     "SAL-PRS090/EXP FRM-PR24-300/EXP CAF-MOR250/EXP", 1},
    {"C00030", "Surgelati Padani S.r.l.", "Via dell'Industria 22", "46100", "Mantova", "MN", "IT",
     "0376 391847", "logistica@surgelatipadani.it", "SUR-MIN450 SUR-SPI450", 3},
    {"C00031", "Uova e Ovoprodotti Valle Padana S.r.l.", "Strada Farnesiana 71", "29122",
     "Piacenza", "PC", "IT", "0523 606214", "ordini@uovavallepadana.it", "UOV-FRE6PZ UOV-TUO500",
     3},
    {"C00032", "Cantine e Sottoli delle Langhe S.r.l.", "Corso Langhe 42", "12051", "Alba", "CN",
     "IT", "0173 440598", "info@sottolilanghe.it", "SOT-CAR280 SOT-FUN280", 2},
};

// The launch table's columns, in table order.
const std::array<const char*, 49> LaunchColumns = {"ID",
                                                   "CODICE_CLIENTE",
                                                   "CODICE_ARTICOLO",
                                                   "ESTENSIONE_CODICE",
                                                   "DATA_CREAZIONE",
                                                   "OPERATORE_CREAZIONE",
                                                   "STATUS",
                                                   "STATUS1",
                                                   "DESCRIZIONE",
                                                   "PESO",
                                                   "LUNGHEZZA",
                                                   "LARGHEZZA",
                                                   "ALTEZZA",
                                                   "NUMERO_COLLI",
                                                   "CODICE_EAN",
                                                   "LOTTO",
                                                   "SCADENZA",
                                                   "DATA_PRODUZIONE",
                                                   "RIFORD_ID",
                                                   "RIFORD_LINEA",
                                                   "RIFORD_DATA",
                                                   "RIFORD_NUM",
                                                   "RIF_COMMESSA",
                                                   "NOME_RICETTA",
                                                   "ID_RICETTA",
                                                   "TOLLERANZA_PIU",
                                                   "TOLLERANZA_MENO",
                                                   "NOME_SCATOLA",
                                                   "TIPO_SCATOLA",
                                                   "POS_PACCO_2",
                                                   "STATO_STAMPANTE",
                                                   "STATO_BILANCIA",
                                                   "STATO_ESPULSORE",
                                                   "CONF_NASTRINO_1",
                                                   "CONF_NASTRINO_2",
                                                   "CONF_NASTRINO_3",
                                                   "CONF_NASTRATRICE",
                                                   "CONT_CARTONI_LAV",
                                                   "CONT_CARTONI_SCART",
                                                   "TMER_PRE_PESO",
                                                   "TIMER_POST_PESO",
                                                   "RAGSOC",
                                                   "INDIRIZZO",
                                                   "CAP",
                                                   "CITTA",
                                                   "PROVINCIA",
                                                   "SIGLANAZIONE",
                                                   "DATAORA_TRASFPROD",
                                                   "OPERATORE_TRASFPROD"};
// Positions in LaunchColumns and in the value vectors passed to Statement::Insert. The two lists
// must have the same order: an enumerator out of place would send a value to another column
// without an error here.
enum LaunchColumn {
    L_ID,
    L_CODICE_CLIENTE,
    L_CODICE_ARTICOLO,
    L_ESTENSIONE_CODICE,
    L_DATA_CREAZIONE,
    L_OPERATORE_CREAZIONE,
    L_STATUS,
    L_STATUS1,
    L_DESCRIZIONE,
    L_PESO,
    L_LUNGHEZZA,
    L_LARGHEZZA,
    L_ALTEZZA,
    L_NUMERO_COLLI,
    L_CODICE_EAN,
    L_LOTTO,
    L_SCADENZA,
    L_DATA_PRODUZIONE,
    L_RIFORD_ID,
    L_RIFORD_LINEA,
    L_RIFORD_DATA,
    L_RIFORD_NUM,
    L_RIF_COMMESSA,
    L_NOME_RICETTA,
    L_ID_RICETTA,
    L_TOLLERANZA_PIU,
    L_TOLLERANZA_MENO,
    L_NOME_SCATOLA,
    L_TIPO_SCATOLA,
    L_POS_PACCO_2,
    L_STATO_STAMPANTE,
    L_STATO_BILANCIA,
    L_STATO_ESPULSORE,
    L_CONF_NASTRINO_1,
    L_CONF_NASTRINO_2,
    L_CONF_NASTRINO_3,
    L_CONF_NASTRATRICE,
    L_CONT_CARTONI_LAV,
    L_CONT_CARTONI_SCART,
    L_TMER_PRE_PESO,
    L_TIMER_POST_PESO,
    L_RAGSOC,
    L_INDIRIZZO,
    L_CAP,
    L_CITTA,
    L_PROVINCIA,
    L_SIGLANAZIONE,
    L_DATAORA_TRASFPROD,
    L_OPERATORE_TRASFPROD,
    // Number of columns, used as the size of a launch row; it has to stay last.
    L_COUNT
};
// Catches an enumerator added or removed on its own. It compares counts, so two names swapped in
// one of the lists still pass.
static_assert(L_COUNT == 49);

const QString StatusPronto = QStringLiteral("PRONTO");
const QString StatusEliminato = QStringLiteral("ELIMINATO");
const QString StatusAbortito = QStringLiteral("ABORTITO");
const QString StatusLavorato = QStringLiteral("LAVORATO");
// The blank at the end is part of the stored text; a comparison with the column has to take it
// into account.
const QString Status1InCorso = QStringLiteral("LAVORAZIONE IN CORSO ");
const QString Status1Terminata = QStringLiteral("LAV TERMINATA");

// The calendar runs from this day to the day of DemoNow, both included. Moving either end changes
// the number of working days and so the dates and draws that follow from it.
const QDate FirstDay(2023, 1, 9);

// Text the module itself writes between apostrophes has every apostrophe replaced by the acute
// accent; launches copied from the master data therefore hold "´" where the master data has "'".
QString AsTyped(const char* s) {
    // One character replaces one character, so the length stays the same and the later cut of the
    // description to 30 characters falls where it would in the master data.
    return QString::fromUtf8(s).replace(QLatin1Char('\''), QChar(0x00B4));
}

// Turns an empty text into a null value, for columns where "nothing there" is to be stored as
// null: the second description of an item and the province of a foreign client.
QVariant Text(const QString& s) {
    return s.isEmpty() ? QVariant() : QVariant(s);
}

QString Ean13(int manufacturer, int product) {
    // The prefix and two fields of five digits make the twelve digits that the check digit is
    // computed from. The fields are padded but not cut, so both numbers must lie between 0 and
    // 99999.
    QString digits = QStringLiteral("80%1%2")
                         .arg(manufacturer, 5, 10, QLatin1Char('0'))
                         .arg(product, 5, 10, QLatin1Char('0'));
    int sum = 0;
    // Digits count 1 and 3 in turn, from the left. For manufacturer 12000 and product 111 the
    // digits are 801200000111: 10 from the even positions and 3 x 4 from the odd ones give 22, so
    // the check digit is 8.
    for (int i = 0; i < 12; ++i)
        sum += (digits[i].unicode() - '0') * (i % 2 == 0 ? 1 : 3);
    // The outer remainder matters when the sum is a multiple of ten: 10 - 0 has to become the
    // digit 0, not 10.
    return digits + QChar('0' + (10 - sum % 10) % 10);
}

QString PartitaIva(Rng& rng) {
    // Seven digits, the first of them not zero, and an office number from 001 to 100 make the ten
    // digits in front of the check digit.
    QString d = QStringLiteral("%1%2")
                    .arg(rng.Between(1000000, 9999999))
                    .arg(rng.Between(1, 100), 3, 10, QLatin1Char('0'));
    int x = 0, y = 0;
    // Every second digit is doubled, less 9 when the double has two digits. For 1234567001 the
    // plain digits give 1+3+5+7+0 = 16 and the doubled ones 4+8+3+0+2 = 17; the total is 33 and
    // the check digit 7.
    for (int i = 0; i < 10; ++i) {
        const int v = d[i].unicode() - '0';
        if (i % 2 == 0)
            x += v;
        else
            y += 2 * v > 9 ? 2 * v - 9 : 2 * v;
    }
    return QStringLiteral("IT") + d + QChar('0' + (10 - (x + y) % 10) % 10);
}

QString ForeignVat(const QString& country, Rng& rng) {
    // Two countries have a branch of their own and the rest falls through to the French form, so a
    // client from a further country needs its own branch here. The numbers have the right length,
    // but no check digit is computed for them.
    if (country == QLatin1String("AT"))
        return QStringLiteral("ATU%1").arg(rng.Between(10000000, 99999999));
    if (country == QLatin1String("DE"))
        return QStringLiteral("DE%1").arg(rng.Between(100000000, 999999999));
    return QStringLiteral("FR%1%2").arg(rng.Between(10, 99)).arg(rng.Between(100000000, 999999999));
}

// The tolerable negative error of a prepacked piece of this nominal weight, in whole grams.
int TolerableError(int grams) {
    // Bands with a percentage alternate with bands of a fixed weight, and they meet at their
    // limits: 4.5 g at 50 and 100 g, 9 g at 200 and 300 g, 15 g at 500 and 1000 g. A heavier piece
    // therefore does not get a smaller tolerance than a lighter one.
    double e;
    if (grams <= 50)
        e = grams * 0.09;
    else if (grams <= 100)
        e = 4.5;
    else if (grams <= 200)
        e = grams * 0.045;
    else if (grams <= 300)
        e = 9;
    else if (grams <= 500)
        e = grams * 0.03;
    else if (grams <= 1000)
        e = 15;
    else
        e = grams * 0.015;
    // Rounded up to whole grams: 90 g gives 4.5 and so 5, 120 g gives 5.4 and so 6.
    return int(std::ceil(e));
}

// Decides which days enter the calendar of orders and launches. Delivery and production days are
// counted in calendar days and do not pass through here.
bool WorkingDay(const QDate& d) {
    if (d.dayOfWeek() > 5)
        return false;
    // Month and day as one number, so that 15 August is 815 and the closures can be compared as
    // ranges. The year plays no part: a feast that moves from year to year, such as Easter Monday,
    // has no entry and counts as a working day.
    const int md = d.month() * 100 + d.day();
    static const int holidays[] = {101, 106, 425, 501, 602, 815, 1101, 1208, 1225, 1226};
    for (int h : holidays)
        if (md == h)
            return false;
    // Summer closure and the Christmas week.
    return !(md >= 810 && md <= 820) && !(md >= 1227 && md <= 1231);
}

// There is one recipe for each item, with the same id. It describes a full carton, while ItemDef
// describes a single piece.
struct Recipe {
    int id;
    QString name;
    QString description;
    int weight, plus, minus; // grams of a full carton and its tolerances
    // Points into the constant table Boxes, so it stays valid when the recipe is copied along with
    // its item.
    const BoxFormat* box;
    int pieces;
};

// An entry of Items with what BuildItems derives from it. Its position in items_ is id - 1.
struct Item {
    int id;
    const ItemDef* def;
    QString ean;
    Recipe recipe;
};

// One line of a customer order. The lines of a document share number, jobOrder, date and client,
// and differ in line and item.
struct OrderRow {
    int id;
    int client; // index into Clients
    int item;   // index into the items
    QString number, line, jobOrder;
    // The rows are created in ascending order of date, which OrderFor needs for its binary
    // searches; delivery is not sorted.
    QDate date, delivery;
    // Quantity ordered. A launch made for this row takes between 40 and 100 per cent of it.
    int cartons;
};

// An insert that is prepared once and then run for each row, which spares the server the parsing
// of the same text up to a million times. It points to the database and the transaction of the
// caller, so both have to outlive it; the callers here start the transaction before they construct
// one.
class Statement {
public:
    Statement(TIBDatabase& db, TIBTransaction& tr, const QString& table,
              const std::vector<QString>& columns)
        : columns_(columns) {
        q_.Database = &db;
        q_.Transaction = &tr;
        QStringList names, params;
        // Each parameter is named after its column, giving (ID,CODICE) and (:ID,:CODICE). Insert
        // can then address a parameter by the column name, and a column may appear once in the
        // list.
        for (const QString& c : columns) {
            names << c;
            params << QLatin1Char(':') + c;
        }
        q_.SQL = {QStringLiteral("INSERT INTO %1 (%2)").arg(table, names.join(QLatin1Char(','))),
                  QStringLiteral("VALUES (%1)").arg(params.join(QLatin1Char(',')))};
        // The text has to be complete before this point; later calls of Insert change the
        // parameter values and leave the statement as it is.
        q_.Prepare();
    }
    // The values go by position and must be as many as the columns given to the constructor; the
    // count is not checked. Every parameter is set again on each call, so nothing is left over
    // from the row before.
    void Insert(const std::vector<QVariant>& values) {
        TIBParams& p = q_.Params();
        for (size_t i = 0; i < columns_.size(); ++i)
            p.Set(columns_[i], values[i]);
        q_.ExecQuery();
    }

private:
    TIBSQL q_;
    std::vector<QString> columns_;
};

std::vector<QString> Columns(std::initializer_list<const char*> names) {
    std::vector<QString> out;
    for (const char* n : names)
        out.push_back(QString::fromLatin1(n));
    return out;
}

// Runs one statement without parameters inside the caller's transaction and leaves the commit to
// the caller.
void Execute(TIBDatabase& db, TIBTransaction& tr, const QString& sql) {
    TIBSQL q;
    q.Database = &db;
    q.Transaction = &tr;
    // With parameter parsing off, a colon in the text is not taken for the start of a parameter
    // name.
    q.ParamCheck = false;
    q.SQL = {sql};
    q.ExecQuery();
}

// Names the indexes of a table that do not belong to a constraint. Firebird refuses to deactivate
// an index that supports a primary, unique or foreign key, so those are left out. Whether an index
// is active is not asked: one that was already inactive is in the list too and ends up active
// after the load.
QStringList SecondaryIndexes(TIBDatabase& db, const QString& table) {
    TIBTransaction tr;
    tr.SetDefaultDatabase(&db);
    TIBSQL q;
    q.Database = &db;
    q.Transaction = &tr;
    q.SQL = {QStringLiteral("SELECT I.RDB$INDEX_NAME FROM RDB$INDICES I"),
             QStringLiteral("WHERE I.RDB$RELATION_NAME=:T AND NOT EXISTS ("),
             QStringLiteral("  SELECT 1 FROM RDB$RELATION_CONSTRAINTS C"),
             QStringLiteral("  WHERE C.RDB$INDEX_NAME=I.RDB$INDEX_NAME)")};
    q.Params().Set(QStringLiteral("T"), table);
    q.ExecQuery();
    QStringList names;
    // The names in the system tables are padded with blanks to a fixed width, hence the trim
    // before they are put into a statement.
    for (; !q.Eof(); q.Next())
        names << q.Value(0).toString().trimmed();
    // The cursor is closed and the reading transaction ended before the caller alters the indexes
    // it has just read about.
    q.Close();
    tr.Commit();
    return names;
}

// Index maintenance dominates a large load: the launch table's secondary indexes are switched
// off for the load and rebuilt once at its end.
void SetIndexesActive(TIBDatabase& db, const QStringList& indexes, bool active) {
    // A table without secondary indexes needs no transaction at all.
    if (indexes.isEmpty())
        return;
    // The change gets a transaction of its own, separate from the load. Callers must not have
    // uncommitted rows of the table at this point, which is why Write calls this before it starts
    // the load and again after it has committed.
    TIBTransaction tr;
    tr.SetDefaultDatabase(&db);
    tr.StartTransaction();
    // The names go into the statement without quotes, so they have to be ordinary upper-case
    // identifiers.
    for (const QString& name : indexes)
        Execute(db, tr,
                QStringLiteral("ALTER INDEX %1 %2").arg(name, active ? "ACTIVE" : "INACTIVE"));
    // Firebird carries out the index change at the commit, so the time for rebuilding the indexes
    // is spent here.
    tr.Commit();
}

// Both launch tables are filled with this one list, so a row built for the archive can be handed
// to the production writer without rearranging it.
std::vector<QString> LaunchColumnNames() {
    std::vector<QString> columns;
    for (const char* c : LaunchColumns)
        columns.push_back(QString::fromLatin1(c));
    return columns;
}

// Writes the production copies of the launches on a thread of its own, with its own connection
// and its one transaction: the two databases are filled side by side. Rows come in batches
// through a bounded queue; an error of the writer ends the load at the next batch handed over.
class ProductionWriter {
public:
    // The thread starts in the constructor's body, when the queue, the mutex and the flags already
    // exist. Were it started in the initializer list, Run could use members that are not yet
    // constructed.
    explicit ProductionWriter(const QString& path) : path_(path) {
        thread_ = std::thread([this] { Run(); });
    }
    ~ProductionWriter() {
        // After a successful Finish the thread has been joined and there is nothing to do. It is
        // still joinable when the load was left by an exception, and destroying a joinable
        // std::thread would end the program.
        if (thread_.joinable()) {
            {
                // The flag is set under the mutex. Otherwise the writer could test its condition,
                // miss the change and go to sleep after the notification had passed, and the join
                // below would wait for good.
                std::lock_guard<std::mutex> lock(mutex_);
                abandoned_ = true;
            }
            changed_.notify_all();
            thread_.join(); // the writer rolls back what it wrote
        }
    }
    ProductionWriter(const ProductionWriter&) = delete;
    ProductionWriter& operator=(const ProductionWriter&) = delete;

    // Keeps a copy of the row, so the caller may go on changing its vector. The mutex is taken
    // once per full batch rather than once per row. An error of the writer is thrown from here
    // when a batch is handed over.
    void Add(const std::vector<QVariant>& row) {
        batch_.push_back(row);
        if (batch_.size() >= BatchRows)
            Hand();
    }
    // Waits for the writer to insert and commit everything; rethrows its error.
    void Finish() {
        // Passes on the last batch, which is usually not full. If this throws, the thread is still
        // joinable and the destructor joins it.
        Hand();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Means that no more batches will come; the writer still works through what is queued
            // before it commits.
            finished_ = true;
        }
        changed_.notify_all();
        // After the join the writer can no longer touch error_, so it is read below without the
        // mutex. The thread can be joined once, so Finish is called once for each writer.
        thread_.join();
        if (error_)
            std::rethrow_exception(error_);
    }

private:
    static constexpr size_t BatchRows = 500;
    // Bounds the memory when production is slower than the archive: 16 batches of 500 make 8000
    // waiting rows, besides the batch being filled and the one being inserted.
    static constexpr size_t QueuedBatches = 16;
    using Batch = std::vector<std::vector<QVariant>>;

    void Hand() {
        std::unique_lock<std::mutex> lock(mutex_);
        // Waits while the queue is full. The error is part of the condition because a writer that
        // has failed takes no more batches, and the caller would otherwise wait for room that
        // never comes.
        changed_.wait(lock, [this] { return queue_.size() < QueuedBatches || error_; });
        if (error_)
            std::rethrow_exception(error_);
        // Finish may come with nothing left over; an empty batch is not queued.
        if (!batch_.empty())
            queue_.push_back(std::move(batch_));
        // A vector that has been moved from has no guaranteed content, so the next batch starts
        // from a fresh one.
        batch_ = Batch();
        lock.unlock();
        changed_.notify_all();
    }

    // The body of the writer's thread. Connection, transaction and statement are created and
    // destroyed on this thread and are not shared with the caller; the two sides meet in the queue
    // and the flags alone.
    void Run() {
        // An exception that left the thread's function would end the program, so it is caught and
        // kept for the caller to rethrow.
        try {
            TIBDatabase db;
            OpenDatabase(db, path_);
            TIBTransaction tr;
            tr.SetDefaultDatabase(&db);
            tr.StartTransaction();
            Statement st(db, tr, QStringLiteral("VERDIXLANCI"), LaunchColumnNames());
            for (;;) {
                Batch batch;
                {
                    std::unique_lock<std::mutex> lock(mutex_);
                    // Sleeps until there is a batch or the load has ended one way or the other.
                    // The condition is tested again after each wake-up, so a notification meant
                    // for the other side does no harm.
                    changed_.wait(lock,
                                  [this] { return !queue_.empty() || finished_ || abandoned_; });
                    // Tested before the queue, so an abandoned load does not insert the batches
                    // still waiting. Returning here skips the commit.
                    if (abandoned_)
                        return;
                    // Reached with an empty queue when finished_ is set. While batches remain they
                    // are taken first, so finishing loses no rows.
                    if (queue_.empty())
                        break; // finished and drained
                    // The batch is moved out under the mutex and inserted after the lock is
                    // released, so the caller can queue further batches during the slow part.
                    batch = std::move(queue_.front());
                    queue_.pop_front();
                }
                // There is room in the queue again; this wakes a caller waiting in Hand.
                changed_.notify_all();
                for (const auto& row : batch)
                    st.Insert(row);
            }
            // The one commit for the whole load: the production database gets the complete set of
            // copies or none of them.
            tr.Commit();
            db.Close();
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex_);
            error_ = std::current_exception();
        }
        // Needed after an error, when the caller may be waiting in Hand for room. After a normal
        // end nobody waits and the call has no effect.
        changed_.notify_all();
    }

    QString path_;
    Batch batch_; // being filled by the caller
    // Guards queue_, finished_, abandoned_ and error_ while both threads run. batch_ belongs to
    // the calling thread and needs no lock.
    std::mutex mutex_;
    // Serves both directions, "there is a batch" and "there is room", so the notifications go to
    // all waiters and each side tests its own condition.
    std::condition_variable changed_;
    std::deque<Batch> queue_;
    bool finished_ = false, abandoned_ = false;
    std::exception_ptr error_;
    std::thread thread_;
};

class DemoBuilder {
public:
    // The order counts: BuildOrders walks through days_ and looks up the clients' items in items_,
    // so both have to be filled first. Nothing here touches a database.
    DemoBuilder() : rng_(Seed) {
        for (QDate d = FirstDay; d <= DemoNow().date(); d = d.addDays(1))
            if (WorkingDay(d))
                days_.push_back(d);
        BuildItems();
        BuildOrders();
    }

    // Fills both databases. The launches are written last and are the one step whose draws depend
    // on their count, so clients, items and orders come out the same for a small and a large
    // archive.
    DemoSummary Write(const QString& home, int launches, const QString& server) {
        DemoSummary s;
        TIBDatabase archive;
        OpenDatabase(archive, DemoArchivePath(home));
        const QStringList indexes = SecondaryIndexes(archive, QStringLiteral("VERDIXLANCI"));
        // Done before the load transaction starts, since the change runs and commits in a
        // transaction of its own.
        SetIndexesActive(archive, indexes, false);

        // From here the second thread is running. If a later step throws, the destructor of this
        // object abandons the production load and waits for the thread.
        ProductionWriter production(DemoProductionPath(home));
        TIBTransaction ta;
        ta.SetDefaultDatabase(&archive);
        ta.StartTransaction();
        WriteSettings(archive, ta, home, server);
        s.clients = WriteClients(archive, ta);
        s.items = WriteItems(archive, ta);
        // WriteItems inserts one recipe with each item, so the two counts are equal.
        s.recipes = s.items;
        s.orderRows = WriteOrders(archive, ta);
        WriteLaunches(archive, ta, production, launches, s);
        // The launches take the ids 1 to launches without using the generator. Setting it to the
        // last one makes the next GEN_ID with step 1 return a free id: 1001 after 1000 launches.
        Execute(archive, ta,
                QStringLiteral("SET GENERATOR IDVERDIXLANCICOUNTER TO %1").arg(launches));
        // The rows have to be committed before the indexes are switched on, as that happens in
        // another transaction.
        ta.Commit();
        // The indexes are rebuilt while the production copies are still being written.
        SetIndexesActive(archive, indexes, true);
        archive.Close();
        // Waits for the remaining copies and throws the writer's error, if there was one. The two
        // databases are not committed together: by this time the archive is complete and closed.
        production.Finish();
        return s;
    }

private:
    void BuildItems() {
        QHash<QString, int> groups;
        int id = 0;
        for (const ItemDef& def : Items) {
            Item it;
            it.id = ++id;
            it.def = &def;
            // The letters before the first hyphen form the group: FRM for FRM-PR24-300.
            const QString group = QString::fromLatin1(def.code).section(QLatin1Char('-'), 0, 0);
            // A known group keeps its number and a new one gets the next: FRM is 0, SAL 1, PAS 2.
            // The insert that follows changes nothing for a group already there.
            const int g = groups.value(group, int(groups.size()));
            groups.insert(group, g);
            // The group stands in for the manufacturer and the id for the product. SAL-PRS090 is
            // item 7 in group 1, so it gets manufacturer 12137 and product 177. As the id goes in,
            // the export version of an item has an EAN of its own.
            it.ean = Ean13(12000 + 137 * g, 100 + 11 * id);
            Recipe& r = it.recipe;
            r.id = id;
            // The hyphens are removed from the code, not from the prefix: FRM-PR24-300 becomes
            // RIC-FRMPR24300. The E added for an item with an extension keeps its name apart from
            // that of the plain item.
            QString name = QStringLiteral("RIC-") + QString::fromLatin1(def.code).remove('-');
            if (def.extension)
                name += QLatin1Char('E');
            r.name = name.left(20);
            r.box = &Boxes[def.box];
            // Rounded to the nearest whole piece, so a carton can be slightly over the nominal
            // capacity: 1500 g over pieces of 200 g is 7.5 and gives 8. The lower limit of 1 keeps
            // a very heavy item from getting an empty carton.
            r.pieces = std::clamp(int(std::lround(double(r.box->capacity) / def.weight)), 1, 48);
            r.weight = r.pieces * def.weight;
            // The tolerance of one piece times the pieces. A 250 g item with 6 pieces weighs 1500
            // g, with 9 x 6 = 54 g allowed below and twice that, 108 g, above.
            r.minus = TolerableError(def.weight) * r.pieces;
            r.plus = 2 * r.minus;
            // The item's text is filled in last, so a per cent sign in it, as in "70%", is not
            // searched for further place markers.
            r.description = QStringLiteral("%1 x %2").arg(r.pieces).arg(
                QString::fromUtf8(def.description1).left(70));
            items_.push_back(it);
        }
    }

    // Finds the position in items_ of a reference such as "SAL-PRS090/EXP", or -1. Without a slash
    // the extension is empty and matches the item that has none, so "SAL-PRS090" does not find the
    // export version.
    int ItemIndex(const QString& ref) const {
        const QString code = ref.section(QLatin1Char('/'), 0, 0);
        const QString ext = ref.section(QLatin1Char('/'), 1, 1);
        for (size_t i = 0; i < items_.size(); ++i) {
            const ItemDef* d = items_[i].def;
            if (code == QLatin1String(d->code) &&
                ext == (d->extension ? QString::fromLatin1(d->extension) : QString()))
                return int(i);
        }
        return -1;
    }

    void BuildOrders() {
        // Each client's index is repeated as often as its weight, so that an even draw from this
        // list gives a weighted choice of client.
        std::vector<int> clientByWeight;
        for (size_t c = 0; c < std::size(Clients); ++c)
            for (int w = 0; w < Clients[c].weight; ++w)
                clientByWeight.push_back(int(c));
        // The references are resolved once for each client here instead of being searched for
        // again with every order.
        std::vector<std::vector<int>> clientItems(std::size(Clients));
        for (size_t c = 0; c < std::size(Clients); ++c)
            for (const QString& ref : QString::fromLatin1(Clients[c].items).split(QLatin1Char(' ')))
                clientItems[c].push_back(ItemIndex(ref));

        int id = 0;
        QHash<int, int> perYear;
        for (const QDate& day : days_) {
            // Two documents on 15 per cent of the days, one on 80 per cent of the rest, which is
            // 68, and none on the remaining 17: about one document per working day. The second
            // draw takes place only if the first fails.
            const int docs = rng_.Chance(0.15) ? 2 : (rng_.Chance(0.8) ? 1 : 0);
            for (int k = 0; k < docs; ++k) {
                const int c = clientByWeight[rng_.Below(int(clientByWeight.size()))];
                // The count starts again at 1 in each year. Order number and job order are built
                // from the same count, for example OC23/00001 and C23-0001.
                const int seq = ++perYear[day.year()];
                const QString number = QStringLiteral("OC%1/%2")
                                           .arg(day.year() % 100, 2, 10, QLatin1Char('0'))
                                           .arg(seq, 5, 10, QLatin1Char('0'));
                const QString job = QStringLiteral("C%1-%2")
                                        .arg(day.year() % 100, 2, 10, QLatin1Char('0'))
                                        .arg(seq, 4, 10, QLatin1Char('0'));
                // A copy from which each chosen item is removed, so a document does not list an
                // item twice. There are at most as many lines as items, so the copy is not empty
                // when a line draws from it.
                std::vector<int> choice = clientItems[c];
                const int lines = rng_.Between(1, int(choice.size()));
                for (int l = 0; l < lines; ++l) {
                    const int pick = rng_.Below(int(choice.size()));
                    OrderRow r;
                    r.id = ++id;
                    r.client = c;
                    r.item = choice[pick];
                    choice.erase(choice.begin() + pick);
                    r.number = number;
                    // Lines are numbered 10, 20, 30, and stored as text.
                    r.line = QString::number((l + 1) * 10);
                    r.jobOrder = job;
                    r.date = day;
                    r.delivery = day.addDays(rng_.Between(5, 21));
                    // 20 to 400 cartons in steps of 5.
                    r.cartons = rng_.Between(4, 80) * 5;
                    orders_.push_back(r);
                }
            }
        }
    }

    void WriteSettings(TIBDatabase& db, TIBTransaction& tr, const QString& home,
                       const QString& server) {
        TIBSQL q;
        q.Database = &db;
        q.Transaction = &tr;
        // The key is drawn from the table's own generator within the statement, so rows added
        // later continue after these.
        q.SQL = {QStringLiteral("INSERT INTO TABX (CODICE,NOME,TESTO,UTENTE)"),
                 QStringLiteral("VALUES (GEN_ID(CODICETABXCOUNTER,1),:NOME,:TESTO,NULL)")};
        q.Prepare();
        // The first row tells where the production database is found, in the form ServerName gives
        // for this server; it has to name the same path that Write hands to the ProductionWriter.
        const std::pair<QString, QString> rows[] = {
            {QStringLiteral("DBProduzLanci"), ServerName(server, DemoProductionPath(home))},
            {QStringLiteral("TIPO_OPERATIVITA_VERDIX_LANCI"), QStringLiteral("0")},
        };
        for (const auto& [name, value] : rows) {
            q.Params().Set(QStringLiteral("NOME"), name);
            q.Params().Set(QStringLiteral("TESTO"), value);
            q.ExecQuery();
        }
    }

    // Draws the VAT numbers, so it has to stay before the launches in Write and keep the order of
    // the table; otherwise the launches' random values change.
    int WriteClients(TIBDatabase& db, TIBTransaction& tr) {
        Statement st(db, tr, QStringLiteral("CLIENTI"),
                     Columns({"CODICE", "RAGSOC", "INDIRIZZO", "CAP", "CITTA", "PROVINCIA",
                              "CODICEPAESE", "PARTITAIVA", "TELEFONO", "EMAIL"}));
        for (const ClientDef& c : Clients) {
            const QString country = QString::fromLatin1(c.country);
            st.Insert(
                {QString::fromLatin1(c.code), QString::fromUtf8(c.name),
                 QString::fromUtf8(c.address), QString::fromLatin1(c.postcode),
                 QString::fromUtf8(c.town), Text(QString::fromLatin1(c.province)), country,
                 country == QLatin1String("IT") ? PartitaIva(rng_) : ForeignVat(country, rng_),
                 QString::fromLatin1(c.phone), QString::fromLatin1(c.email)});
        }
        return int(std::size(Clients));
    }

    // Writes each item and its recipe side by side under the same id. The weight in ANAMAG is that
    // of one piece, the one in VERDIXRICETTE that of a full carton.
    int WriteItems(TIBDatabase& db, TIBTransaction& tr) {
        Statement items(db, tr, QStringLiteral("ANAMAG"),
                        Columns({"ID", "CODICE", "ESTENSIONE", "CODICE2", "DESCRIZIONE1",
                                 "DESCRIZIONE2", "UNITAMISURA", "PESO_NETTO"}));
        Statement recipes(db, tr, QStringLiteral("VERDIXRICETTE"),
                          Columns({"ID", "NOME_RICETTA", "DESCRIZIONE", "PESO", "TOLLERANZA_PIU",
                                   "TOLLERANZA_MENO", "NOME_SCATOLA", "TIPO_SCATOLA", "LUNGHEZZA",
                                   "LARGHEZZA", "ALTEZZA"}));
        for (const Item& it : items_) {
            const ItemDef& d = *it.def;
            items.Insert({it.id, QString::fromLatin1(d.code),
                          d.extension ? QVariant(QString::fromLatin1(d.extension)) : QVariant(),
                          it.ean, QString::fromUtf8(d.description1),
                          Text(QString::fromUtf8(d.description2)), QStringLiteral("PZ"), d.weight});
            const Recipe& r = it.recipe;
            recipes.Insert({r.id, r.name, r.description, r.weight, r.plus, r.minus,
                            QString::fromLatin1(r.box->name), r.box->type, r.box->length,
                            r.box->width, r.box->height});
        }
        return int(items_.size());
    }

    int WriteOrders(TIBDatabase& db, TIBTransaction& tr) {
        Statement st(
            db, tr, QStringLiteral("ORDC"),
            Columns({"ID", "NDOCUMENTO", "DATADOCUMENTO", "LINEA", "CODICECLIENTE",
                     "CODICEARTICOLO", "ESTENSIONE", "DESCRIZIONE", "QUANTITA", "DATACONSEGNA"}));
        // The ids were given in BuildOrders and are written as they are, because launches refer to
        // them in RIFORD_ID. The description goes in uncut and with its apostrophes, unlike the
        // copy in a launch.
        for (const OrderRow& o : orders_) {
            const ItemDef& d = *items_[o.item].def;
            st.Insert({o.id, o.number, o.date, o.line, QString::fromLatin1(Clients[o.client].code),
                       QString::fromLatin1(d.code),
                       d.extension ? QVariant(QString::fromLatin1(d.extension)) : QVariant(),
                       QString::fromUtf8(d.description1), o.cartons, o.delivery});
        }
        return int(orders_.size());
    }

    // The order row a launch on working day k is made for: one dated within the two weeks before.
    const OrderRow* OrderFor(int k) {
        const QDate day = days_[size_t(k)];
        const QDate from = day.addDays(-14);
        // First row dated after the day, so orders of the day itself can still be chosen. Both
        // searches rely on orders_ being sorted by date.
        auto hi = std::upper_bound(orders_.begin(), orders_.end(), day,
                                   [](const QDate& d, const OrderRow& o) { return d < o.date; });
        auto lo = std::lower_bound(orders_.begin(), orders_.end(), from,
                                   [](const OrderRow& o, const QDate& d) { return o.date < d; });
        // No order is dated up to this day, which can happen at the start of the calendar. The
        // very first order is used then, although its date is later.
        if (hi == orders_.begin())
            return orders_.data();
        // There are orders before this day but none within the two weeks: the latest of them is
        // used, and the range holds just that one row.
        if (lo >= hi)
            lo = hi - 1;
        return &*(lo + rng_.Below(int(hi - lo)));
    }

    // The values a launch made for an order row takes from the order, its client, its item
    // and the item's recipe.
    std::vector<QVariant> OrderValues(const OrderRow& o) const {
        // Columns not set below stay null: the launch's own data, which WriteLaunches fills in,
        // and a missing extension.
        std::vector<QVariant> v(L_COUNT);
        const ClientDef& c = Clients[o.client];
        const Item& it = items_[size_t(o.item)];
        const ItemDef& d = *it.def;
        const Recipe& r = it.recipe;
        v[L_CODICE_CLIENTE] = QString::fromLatin1(c.code);
        v[L_CODICE_ARTICOLO] = QString::fromLatin1(d.code);
        if (d.extension)
            v[L_ESTENSIONE_CODICE] = QString::fromLatin1(d.extension);
        // Replaced first and cut to 30 characters afterwards, so the stored text is at most 30
        // characters long.
        v[L_DESCRIZIONE] = AsTyped(d.description1).left(30);
        v[L_PESO] = r.weight;
        v[L_LUNGHEZZA] = r.box->length;
        v[L_LARGHEZZA] = r.box->width;
        v[L_ALTEZZA] = r.box->height;
        v[L_CODICE_EAN] = it.ean;
        v[L_RIFORD_ID] = o.id;
        v[L_RIFORD_LINEA] = o.line;
        v[L_RIFORD_DATA] = o.date;
        v[L_RIFORD_NUM] = o.number;
        v[L_RIF_COMMESSA] = o.jobOrder;
        v[L_NOME_RICETTA] = r.name;
        v[L_ID_RICETTA] = r.id;
        v[L_TOLLERANZA_PIU] = r.plus;
        v[L_TOLLERANZA_MENO] = r.minus;
        v[L_NOME_SCATOLA] = QString::fromLatin1(r.box->name);
        v[L_TIPO_SCATOLA] = r.box->type;
        // The client's name and address are copied into the launch rather than looked up later. A
        // name of several lines keeps its line breaks.
        v[L_RAGSOC] = AsTyped(c.name);
        v[L_INDIRIZZO] = AsTyped(c.address);
        v[L_CAP] = QString::fromLatin1(c.postcode);
        v[L_CITTA] = AsTyped(c.town);
        v[L_PROVINCIA] = Text(QString::fromLatin1(c.province));
        v[L_SIGLANAZIONE] = QString::fromLatin1(c.country);
        return v;
    }

    // Creates the launches from oldest to newest, writes each to the archive and hands a copy of
    // the transferred ones to the production writer. Creation time and state follow from the
    // position i; the remaining details are drawn.
    void WriteLaunches(TIBDatabase& archive, TIBTransaction& ta, ProductionWriter& production,
                       int count, DemoSummary& s) {
        Statement toArchive(archive, ta, QStringLiteral("VERDIXLANCI"), LaunchColumnNames());

        // One ready row for each order, at the same position as in orders_. Many launches share an
        // order, so the texts are converted once here and a launch starts from a cheap copy.
        std::vector<std::vector<QVariant>> byOrder;
        byOrder.reserve(orders_.size());
        for (const OrderRow& o : orders_)
            byOrder.push_back(OrderValues(o));
        const QVariant pronto(StatusPronto), eliminato(StatusEliminato), abortito(StatusAbortito),
            lavorato(StatusLavorato), inCorso(Status1InCorso), terminata(Status1Terminata),
            emptyText(QStringLiteral("")), none;

        // Times are the plant's wall clock; they are kept without a time zone, so no daylight
        // saving rule applies to them.
        const QDateTime now(DemoNow().date(), DemoNow().time(), Qt::UTC);
        // 64 bits wide because it is multiplied by the launch number below, and that product can
        // exceed 32 bits in a large archive.
        const int64_t nDays = int64_t(days_.size());
        std::vector<QVariant> v(L_COUNT);
        for (int i = 0; i < count; ++i) {
            // Spreads the launches evenly over the working days. With 480 days and 1000 launches,
            // launch i = 1 is at 480: day 0 and 0.48 of the way through it. As i stays below
            // count, the day index stays within days_; with a count of 0 the loop does not run.
            const int64_t pos = int64_t(i) * nDays;
            const int k = int(pos / count);
            const double within = double(pos % count) / count;
            // The working day covers eleven hours from six in the morning, so 0.48 falls at
            // 11:16:48, plus up to 119 seconds. When launches lie closer together than that, their
            // creation times need not rise with their ids.
            const int secs = 6 * 3600 + int(within * 11 * 3600) + rng_.Below(120);
            QDateTime created(days_[size_t(k)], QTime(0, 0).addSecs(secs), Qt::UTC);
            if (created > now)
                created = now;
            // The position counted from the new end: 0 for the last launch, almost 1 for the
            // first. With 1000 launches the newest 40 are New and about 60 more are Ready.
            const double age = 1.0 - double(i + 1) / count; // 0 for the newest launch
            // One draw serves both as the share of transferred launches among the Ready ones and
            // as the choice of state for the history, where 80 per cent are worked, 7 aborted, 8
            // withdrawn and 5 worked but not closed.
            const double u = rng_.Unit();

            // Where the launch stands: the newest are still being prepared, then the released
            // ones, then the history of worked, aborted and withdrawn launches.
            enum { New, Ready, Worked, Aborted, Withdrawn, ReadyWorked } state;
            // Whether the production database gets a copy. A New launch has none, a launch worked
            // or aborted has one, and the other states vary.
            bool transferred;
            if (age < 0.04) {
                state = New;
                transferred = false;
            } else if (age < 0.10) {
                state = Ready;
                transferred = u < 0.7;
            } else if (u < 0.80) {
                state = Worked;
                transferred = true;
            } else if (u < 0.87) {
                state = Aborted;
                transferred = true;
            } else if (u < 0.95) {
                state = Withdrawn;
                transferred = rng_.Chance(0.5);
            } else {
                state = ReadyWorked;
                transferred = true;
            }

            // A launch just created and saved with nothing typed yet keeps its user columns null.
            if (state == New && rng_.Chance(0.12)) {
                // The vector is reused from launch to launch, so it has to be cleared here or the
                // row would carry the values of the one before.
                std::fill(v.begin(), v.end(), none);
            } else {
                // OrderFor returns a pointer into orders_; the distance from its start is also the
                // position of the prepared row in byOrder.
                const size_t order = size_t(OrderFor(k) - orders_.data());
                // Replaces the whole row, including transfer data that the previous launch left in
                // it.
                v = byOrder[order];
                const OrderRow& o = orders_[order];
                const Item& it = items_[size_t(o.item)];

                // 40 to 100 per cent of the ordered cartons, multiplied before dividing so that
                // nothing is lost too early: 130 x 57 / 100 is 74. The minimum of 5 leaves
                // something over when up to 3 cartons are taken off below.
                const int cartons = std::max(5, o.cartons * rng_.Between(40, 100) / 100);
                v[L_NUMERO_COLLI] = cartons;
                const QDate made = created.date().addDays(rng_.Between(0, 2));
                char lot[16];
                // Year, day of the year and a letter from A to C: the 32nd day of 2024 gives
                // L24032A, L24032B or L24032C.
                std::snprintf(lot, sizeof lot, "L%02d%03d%c", made.year() % 100, made.dayOfYear(),
                              'A' + rng_.Below(3));
                v[L_LOTTO] = QString::fromLatin1(lot);
                // Counted from the production day that is also in the lot code, so the two agree.
                v[L_SCADENZA] = made.addDays(it.def->shelfDays);
                v[L_POS_PACCO_2] = rng_.Between(0, 3);
                v[L_STATO_STAMPANTE] = rng_.Chance(0.92) ? 1 : 0;
                v[L_STATO_BILANCIA] = rng_.Chance(0.95) ? 1 : 0;
                v[L_STATO_ESPULSORE] = rng_.Chance(0.9) ? 1 : 0;
                v[L_CONF_NASTRINO_1] = rng_.Between(0, 2);
                v[L_CONF_NASTRINO_2] = rng_.Between(0, 2);
                v[L_CONF_NASTRINO_3] = rng_.Chance(0.7) ? 0 : rng_.Between(1, 2);
                const int box = it.recipe.box->type;
                // Box types 1 and 3, the American case and the wrap-around, get a setting of 1 or
                // 2; trays and display boxes get 0 and use no draw.
                v[L_CONF_NASTRATRICE] = box == 1 || box == 3 ? rng_.Between(1, 2) : 0;
                v[L_TMER_PRE_PESO] = rng_.Between(25, 45) * 10;
                v[L_TIMER_POST_PESO] = rng_.Between(15, 30) * 10;

                // States that leave these at 0 are launches on which no carton has been worked;
                // further down, worked also decides whether there is a start of production.
                int worked = 0, rejected = 0;
                QVariant status, status1;
                switch (state) {
                case New:
                    // A new launch has an empty status: mostly null, sometimes an empty text.
                    status = rng_.Chance(0.25) ? emptyText : none;
                    break;
                case Ready:
                    status = pronto;
                    // Work can have begun only on a launch that was transferred. At most 90 per
                    // cent of the cartons are done, so it is not finished; for a small launch the
                    // share can round down to 0.
                    if (transferred && rng_.Chance(0.5)) {
                        status1 = inCorso;
                        worked = cartons * rng_.Between(5, 90) / 100;
                    }
                    break;
                case Worked:
                    status = lavorato;
                    status1 = rng_.Chance(0.9) ? terminata : none;
                    // One launch in five falls 1 to 3 cartons short of the planned number.
                    worked = cartons - (rng_.Chance(0.2) ? rng_.Between(1, 3) : 0);
                    break;
                case Aborted:
                    status = abortito;
                    status1 = rng_.Chance(0.6) ? inCorso : none;
                    worked = cartons * rng_.Between(10, 70) / 100;
                    break;
                case Withdrawn:
                    status = eliminato;
                    // Nothing was worked and the second status stays null, even if the launch had
                    // already been transferred.
                    break;
                case ReadyWorked:
                    // Worked on the line, not yet closed by the office.
                    status = pronto;
                    status1 = terminata;
                    worked = cartons;
                    break;
                }
                // Rejects need worked cartons. Four launches in ten have none; the others draw up
                // to one in 40, but at least up to 1: 0 to 5 for 200 cartons.
                if (worked > 0)
                    rejected = rng_.Chance(0.6) ? rng_.Between(0, std::max(1, worked / 40)) : 0;
                v[L_STATUS] = status;
                v[L_STATUS1] = status1;
                v[L_CONT_CARTONI_LAV] = worked;
                v[L_CONT_CARTONI_SCART] = rejected;
            }
            // Set after the row has been cleared or replaced, as that would wipe these columns;
            // they are filled even for a launch with nothing typed yet.
            v[L_ID] = i + 1;
            v[L_DATA_CREAZIONE] = created;
            // 1 and 2 are the codes of the two users that FillDemoUsers creates.
            v[L_OPERATORE_CREAZIONE] = rng_.Chance(0.85) ? 1 : 2;

            // Stays invalid, and is then written as null, unless the launch was transferred and
            // has worked cartons.
            QDateTime started;
            if (transferred) {
                // Between 20 minutes and 26 hours after creation. The two corrections below must
                // keep their order: the first keeps the transfer before the present, the second
                // makes sure it does not come before the creation.
                QDateTime at = created.addSecs(rng_.Between(20 * 60, 26 * 3600));
                if (at >= now)
                    at = now.addSecs(-60);
                if (at < created)
                    at = created;
                v[L_DATAORA_TRASFPROD] = at;
                v[L_OPERATORE_TRASFPROD] = rng_.Chance(0.7) ? 1 : 2;
                // A launch without user data has a null here, which reads as 0 and means not
                // started.
                if (v[L_CONT_CARTONI_LAV].toInt() > 0)
                    started = std::min(now, at.addSecs(rng_.Between(10 * 60, 8 * 3600)));
            }
            // The archive row is written before the block below changes the status and the
            // production time for the copy. The archive keeps the launch's real status and a null
            // DATA_PRODUZIONE.
            toArchive.Insert(v);
            ++s.launches;

            if (transferred) {
                // The production copy is the row as the transfer wrote it, with the time the
                // line started working it.
                v[L_STATUS] = pronto;
                v[L_DATA_PRODUZIONE] = started.isValid() ? QVariant(started) : none;
                // Add copies the row, so v can be changed again at once. If the production side
                // has failed, its error comes out here and ends the load.
                production.Add(v);
                v[L_DATA_PRODUZIONE] = none;
                ++s.transferred;
            }
        }
    }

    // The one source of random values for orders, VAT numbers and launches, used in that order;
    // calling Write twice on one builder would therefore not give the same rows.
    Rng rng_;
    std::vector<QDate> days_;
    std::vector<Item> items_;
    // Not changed after the constructor: OrderFor hands out pointers into it, and byOrder is
    // matched to it by position.
    std::vector<OrderRow> orders_;
};

} // namespace

// The present moment of the demo data, fixed so that the rows do not depend on the day they are
// generated. It ends the calendar and caps creation, transfer and production start.
QDateTime DemoNow() {
    return QDateTime(QDate(2024, 12, 13), QTime(17, 30));
}

// Joins the rows into one text of [section] headings and name=value lines. A heading is written
// when the section differs from the one before, so rows of a section have to stand together or the
// heading is repeated.
QString DorvaneDigest(const std::vector<DorvaneRow>& rows) {
    QString digest, current;
    for (const DorvaneRow& r : rows) {
        QString piece;
        if (r.section != current) {
            // A row without a section that follows a named one is left out, as it would otherwise
            // read as part of that section. Before the first heading such a row is written without
            // one.
            if (r.section.isEmpty())
                continue;
            piece = QLatin1Char('[') + r.section + QStringLiteral("]\n");
            current = r.section;
        }
        // A row without a name adds no name=value pair, but still ends with a line break.
        if (!r.name.isEmpty())
            piece += r.name + QLatin1Char('=') + r.value;
        digest += piece + QLatin1Char('\n');
    }
    return digest;
}

DemoSummary FillDemoArchive(const QString& home, int launches, const QString& server) {
    // Refused before a database is opened. 0 is accepted and gives an archive with clients, items
    // and orders but no launches.
    if (launches < 0)
        throw std::invalid_argument("negative launch count");
    // A new builder for each call starts the random sequence from the seed again, so repeated
    // calls produce the same rows.
    DemoBuilder b;
    return b.Write(home, launches, server);
}

// Creates the demo users with their settings in one transaction, so both tables are filled or
// neither is.
int FillDemoUsers(const QString& home, const QString& server) {
    TIBDatabase db;
    OpenDatabase(db, UserDatabasePath(home));
    TIBTransaction tr;
    tr.SetDefaultDatabase(&db);
    tr.StartTransaction();
    Statement users(
        db, tr, QStringLiteral("UTENTI"),
        Columns({"CODICE", "NOMEUTENTE", "PWDUTENTE", "DITTA", "PROFILOSICUREZZA", "DORVANE"}));
    Statement params(db, tr, QStringLiteral("TABDORVANE"),
                     Columns({"UTENTE", "INTESTAZIONE", "PARAMETRO", "VALORE", "PROGRESSIVO"}));
    // Each user's settings are stored twice, as single rows in TABDORVANE and as one text in
    // UTENTI. Both come from this list, so they cannot differ.
    const std::vector<DorvaneRow> rows = {
        {DemoCompany, QStringLiteral("Archivio"), ServerName(server, DemoArchivePath(home))},
        {DemoCompany, QStringLiteral("Directory bin"), DemoBinDirectory(home)},
        {DemoCompany, QStringLiteral("Directory tabelle temporanee"), DemoTempDirectory(home)},
    };
    const std::pair<int, QString> demoUsers[] = {{1, QStringLiteral("admin")},
                                                 {2, QStringLiteral("operatore")}};
    for (const auto& [code, name] : demoUsers) {
        users.Insert(
            {code, name, QStringLiteral(""), DemoCompany, code == 1 ? 1 : 0, DorvaneDigest(rows)});
        // Starts again for each user and records the order of the rows.
        int progressive = 0;
        for (const DorvaneRow& r : rows)
            params.Insert({code, r.section, r.name, r.value, ++progressive});
    }
    tr.Commit();
    db.Close();
    return int(std::size(demoUsers));
}

// Fills the archive and production databases first and the user database afterwards; these are
// separate commits. The user count is added here because FillDemoArchive does not know it.
DemoSummary FillDemo(const QString& home, int launches) {
    DemoSummary s = FillDemoArchive(home, launches);
    s.users = FillDemoUsers(home);
    return s;
}

} // namespace hostcore
