// The fixed choice lists of the contact dialogs: countries and languages by code, and the bulk edit's country names.

// ISO 3166-1 alpha-2, every officially assigned code.
const regionCodes =
  "AD AE AF AG AI AL AM AO AQ AR AS AT AU AW AX AZ BA BB BD BE BF BG BH BI BJ BL BM BN BO BQ BR BS BT BV BW BY BZ " +
  "CA CC CD CF CG CH CI CK CL CM CN CO CR CU CV CW CX CY CZ DE DJ DK DM DO DZ EC EE EG EH ER ES ET FI FJ FK FM FO FR " +
  "GA GB GD GE GF GG GH GI GL GM GN GP GQ GR GS GT GU GW GY HK HM HN HR HT HU ID IE IL IM IN IO IQ IR IS IT JE JM JO " +
  "JP KE KG KH KI KM KN KP KR KW KY KZ LA LB LC LI LK LR LS LT LU LV LY MA MC MD ME MF MG MH MK ML MM MN MO MP MQ MR " +
  "MS MT MU MV MW MX MY MZ NA NC NE NF NG NI NL NO NP NR NU NZ OM PA PE PF PG PH PK PL PM PN PR PS PT PW PY QA RE RO " +
  "RS RU RW SA SB SC SD SE SG SH SI SJ SK SL SM SN SO SR SS ST SV SX SY SZ TC TD TF TG TH TJ TK TL TM TN TO TR TT TV " +
  "TW TZ UA UG UM US UY UZ VA VC VE VG VI VN VU WF WS YE YT ZA ZM ZW";

// ISO 639-1, the withdrawn "bh" included.
const languageCodes =
  "aa ab ae af ak am an ar as av ay az ba be bg bh bi bm bn bo br bs ca ce ch co cr cs cu cv cy da de dv dz ee el en " +
  "eo es et eu fa ff fi fj fo fr fy ga gd gl gn gu gv ha he hi ho hr ht hu hy hz ia id ie ig ii ik io is it iu ja jv " +
  "ka kg ki kj kk kl km kn ko kr ks ku kv kw ky la lb lg li ln lo lt lu lv mg mh mi mk ml mn mr ms mt my na nb nd ne " +
  "ng nl nn no nr nv ny oc oj om or os pa pi pl ps pt qu rm rn ro ru rw sa sc sd se sg si sk sl sm sn so sq sr ss st " +
  "su sv sw ta te tg th ti tk tl tn to tr ts tt tw ty ug uk ur uz ve vi vo wa wo xh yi yo za zh zu";

export interface Choice {
  name: string;
  code: string;
}

function named(codes: string, type: "region" | "language"): Choice[] {
  let names: Intl.DisplayNames | null = null;
  try {
    names = new Intl.DisplayNames(["en"], { type, fallback: "code" });
  } catch {
    names = null;
  }
  const choices = codes.split(" ").map((code) => ({ code, name: names?.of(code) ?? code }));
  const collator = new Intl.Collator();
  return choices.sort((a, b) => collator.compare(a.name, b.name));
}

let countries: Choice[] | null = null;
let languages: Choice[] | null = null;

export const countryChoices = () => (countries ??= named(regionCodes, "region"));
export const languageChoices = () => (languages ??= named(languageCodes, "language"));

// The code of the entry whose name equals the trimmed text ignoring letter case, else the empty text.
export function codeForName(choices: Choice[], text: string): string {
  const wanted = text.trim().toLowerCase();
  if (wanted === "") return "";
  return choices.find((choice) => choice.name.toLowerCase() === wanted)?.code ?? "";
}

// The bulk edit's fixed list of country names, each with the code the program stores beside the name.
export const bulkCountries: Choice[] = (
  "Afghanistan AF|Albania AL|Algeria DZ|Andorra AD|Angola AO|Antigua and Barbuda AG|Argentina AR|Armenia AM|" +
  "Australia AU|Austria AT|Azerbaijan AZ|Bahamas BS|Bahrain BH|Bangladesh BD|Barbados BB|Belarus BY|Belgium BE|" +
  "Belize BZ|Benin BJ|Bhutan BT|Bolivia BO|Bosnia and Herzegovina BA|Botswana BW|Brazil BR|Brunei BN|Bulgaria BG|" +
  "Burkina Faso BF|Burundi BI|Cabo Verde CV|Cambodia KH|Cameroon CM|Canada CA|Central African Republic CF|Chad TD|" +
  "Chile CL|China CN|Colombia CO|Comoros KM|Congo CG|Costa Rica CR|Côte d’Ivoire CI|Croatia HR|Cuba CU|Cyprus CY|" +
  "Czechia CZ|Democratic Republic of the Congo CD|Denmark DK|Djibouti DJ|Dominica DM|Dominican Republic DO|" +
  "Ecuador EC|Egypt EG|El Salvador SV|Equatorial Guinea GQ|Eritrea ER|Estonia EE|Eswatini SZ|Ethiopia ET|Fiji FJ|" +
  "Finland FI|France FR|Gabon GA|Gambia GM|Georgia GE|Germany DE|Ghana GH|Greece GR|Grenada GD|Guatemala GT|" +
  "Guinea GN|Guinea-Bissau GW|Guyana GY|Haiti HT|Honduras HN|Hungary HU|Iceland IS|India IN|Indonesia ID|Iran IR|" +
  "Iraq IQ|Ireland IE|Israel IL|Italy IT|Jamaica JM|Japan JP|Jordan JO|Kazakhstan KZ|Kenya KE|Kiribati KI|Kuwait KW|" +
  "Kyrgyzstan KG|Laos LA|Latvia LV|Lebanon LB|Lesotho LS|Liberia LR|Libya LY|Liechtenstein LI|Lithuania LT|" +
  "Luxembourg LU|Madagascar MG|Malawi MW|Malaysia MY|Maldives MV|Mali ML|Malta MT|Marshall Islands MH|" +
  "Mauritania MR|Mauritius MU|Mexico MX|Micronesia FM|Moldova MD|Monaco MC|Mongolia MN|Montenegro ME|Morocco MA|" +
  "Mozambique MZ|Myanmar MM|Namibia NA|Nauru NR|Nepal NP|Netherlands NL|New Zealand NZ|Nicaragua NI|Niger NE|" +
  "Nigeria NG|North Korea KP|North Macedonia MK|Norway NO|Oman OM|Pakistan PK|Palau PW|Palestine PS|Panama PA|" +
  "Papua New Guinea PG|Paraguay PY|Peru PE|Philippines PH|Poland PL|Portugal PT|Qatar QA|Romania RO|Russia RU|" +
  "Rwanda RW|Saint Kitts and Nevis KN|Saint Lucia LC|Saint Vincent and the Grenadines VC|Samoa WS|San Marino SM|" +
  "São Tomé and Príncipe ST|Saudi Arabia SA|Senegal SN|Serbia RS|Seychelles SC|Sierra Leone SL|Singapore SG|" +
  "Slovakia SK|Slovenia SI|Solomon Islands SB|Somalia SO|South Africa ZA|South Korea KR|South Sudan SS|Spain ES|" +
  "Sri Lanka LK|Sudan SD|Suriname SR|Sweden SE|Switzerland CH|Syria SY|Taiwan TW|Tajikistan TJ|Tanzania TZ|" +
  "Thailand TH|Timor-Leste TL|Togo TG|Tonga TO|Trinidad and Tobago TT|Tunisia TN|Türkiye TR|Turkmenistan TM|" +
  "Tuvalu TV|Uganda UG|Ukraine UA|United Arab Emirates AE|United Kingdom GB|United States US|Uruguay UY|" +
  "Uzbekistan UZ|Vanuatu VU|Vatican City VA|Venezuela VE|Vietnam VN|Yemen YE|Zambia ZM|Zimbabwe ZW"
)
  .split("|")
  .map((entry) => ({ name: entry.slice(0, -3), code: entry.slice(-2) }));
