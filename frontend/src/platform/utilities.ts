// Small rules shared by the pages: time stamps, picked files, personalisation variables, language codes.

const zoned = /(z|[+-]\d{2}:\d{2})$/i;

// The program writes UTC times as "YYYY-MM-DD HH:MM:SS" or as RFC 3339 texts.
export function readTimestamp(text: string): Date {
  let value = text.trim();
  if (!value.includes("T") && !value.includes("t")) value = value.replace(" ", "T");
  return new Date(zoned.test(value) ? value : `${value}Z`);
}

function readDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error(`Unable to read ${file.name}.`));
    reader.readAsDataURL(file);
  });
}

export async function readFileDataUrl(file: File): Promise<string> {
  return readDataUrl(file);
}

export async function readFileBase64(file: File): Promise<string> {
  const url = await readDataUrl(file);
  return url.slice(url.indexOf(",") + 1);
}

const standardKeys = [
  "first_name",
  "last_name",
  "display_name",
  "email",
  "phone",
  "address",
  "postcode",
  "country",
  "country_code",
  "company",
  "job_title",
  "birthday",
  "language",
  "language_code",
  "currency",
  "tax_number",
  "lead_source",
  "consent",
  "notes",
  "product",
  "purpose",
];

export function personalizationKeys(
  customFields: { key?: unknown; archived?: unknown }[],
  contacts: { customFields?: unknown }[],
): string[] {
  const keys: string[] = [...standardKeys];
  const add = (key: unknown) => {
    if (typeof key === "string" && key !== "" && !keys.includes(key)) keys.push(key);
  };
  for (const field of customFields) if (field.archived !== true) add(field.key);
  for (const contact of contacts) {
    const values = contact.customFields;
    if (values && typeof values === "object" && !Array.isArray(values)) Object.keys(values).forEach(add);
  }
  return keys;
}

// The program's language-code rule: "" when the text is not a code.
export function normalizeLanguageTag(text: string): string {
  const tag = text.trim().replace(/_/g, "-");
  if (tag.length > 35) return "";
  const parts = tag.split("-");
  const [first, ...rest] = parts;
  if (!/^[A-Za-z]{2,8}$/.test(first)) return "";
  if (rest.some((part) => !/^[A-Za-z0-9]{1,8}$/.test(part))) return "";
  const later = rest.map((part) => {
    if (/^[A-Za-z]{2}$/.test(part)) return part.toUpperCase();
    if (/^[A-Za-z]{4}$/.test(part)) return part.charAt(0).toUpperCase() + part.slice(1).toLowerCase();
    return part.toLowerCase();
  });
  return [first.toLowerCase(), ...later].join("-");
}

export function pickTextByLanguage(texts: Record<string, string>, preferred: string, second: string): string {
  const entries = Object.entries(texts);
  const find = (key: string) => entries.find(([k, v]) => k.toLowerCase() === key.toLowerCase() && v.trim() !== "")?.[1];
  const forCode = (code: string) => {
    const tag = normalizeLanguageTag(code);
    if (tag === "") return undefined;
    return find(tag) ?? find(tag.split("-")[0]);
  };
  return forCode(preferred) ?? forCode(second) ?? forCode("en") ?? entries.find(([, v]) => v.trim() !== "")?.[1] ?? "";
}

export function escapeHtml(text: string, attribute = false): string {
  const escaped = text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
  return attribute ? escaped.replace(/"/g, "&quot;") : escaped;
}

const languageCodes =
  "aa ab ae af ak am an ar as av ay az ba be bg bh bi bm bn bo br bs ca ce ch co cr cs cu cv cy da de dv dz ee el en eo es et eu fa ff fi fj fo fr fy ga gd gl gn gu gv ha he hi ho hr ht hu hy hz ia id ie ig ii ik io is it iu ja jv ka kg ki kj kk kl km kn ko kr ks ku kv kw ky la lb lg li ln lo lt lu lv mg mh mi mk ml mn mr ms mt my na nb nd ne ng nl nn no nr nv ny oc oj om or os pa pi pl ps pt qu rm rn ro ru rw sa sc sd se sg si sk sl sm sn so sq sr ss st su sv sw ta te tg th ti tk tl tn to tr ts tt tw ty ug uk ur uz ve vi vo wa wo xh yi yo za zh zu".split(
    " ",
  );

export interface NamedCode {
  code: string;
  name: string;
}

function displayNames(language: string, type: "language" | "region"): Intl.DisplayNames | null {
  try {
    return new Intl.DisplayNames([language], { type, fallback: "none" });
  } catch {
    return null;
  }
}

// Names in `language`, else English names, else the code itself; sorted by name in `language`.
function named(codes: string[], type: "language" | "region", language = "en"): NamedCode[] {
  const own = displayNames(language, type);
  const english = language === "en" ? own : displayNames("en", type);
  const nameOf = (code: string) => {
    try {
      return own?.of(code) ?? english?.of(code) ?? code;
    } catch {
      return code;
    }
  };
  return codes.map((code) => ({ code, name: nameOf(code) })).sort((a, b) => a.name.localeCompare(b.name, language));
}

export const languageOptions: NamedCode[] = named(languageCodes, "language");

// The ISO 639-1 languages named in the interface language.
export function namedLanguages(interfaceLanguage: string): NamedCode[] {
  return named(languageCodes, "language", interfaceLanguage);
}

// The name of any language code (pt-BR, zh-Hant) in the interface language.
export function languageName(code: string, interfaceLanguage: string): string {
  return named([code], "language", interfaceLanguage)[0].name;
}

const countryCodes =
  "AD AE AF AG AI AL AM AO AQ AR AS AT AU AW AX AZ BA BB BD BE BF BG BH BI BJ BL BM BN BO BQ BR BS BT BV BW BY BZ CA CC CD CF CG CH CI CK CL CM CN CO CR CU CV CW CX CY CZ DE DJ DK DM DO DZ EC EE EG EH ER ES ET FI FJ FK FM FO FR GA GB GD GE GF GG GH GI GL GM GN GP GQ GR GS GT GU GW GY HK HM HN HR HT HU ID IE IL IM IN IO IQ IR IS IT JE JM JO JP KE KG KH KI KM KN KP KR KW KY KZ LA LB LC LI LK LR LS LT LU LV LY MA MC MD ME MF MG MH MK ML MM MN MO MP MQ MR MS MT MU MV MW MX MY MZ NA NC NE NF NG NI NL NO NP NR NU NZ OM PA PE PF PG PH PK PL PM PN PR PS PT PW PY QA RE RO RS RU RW SA SB SC SD SE SG SH SI SJ SK SL SM SN SO SR SS ST SV SX SY SZ TC TD TF TG TH TJ TK TL TM TN TO TR TT TV TW TZ UA UG UM US UY UZ VA VC VE VG VI VN VU WF WS YE YT ZA ZM ZW".split(
    " ",
  );

export const countryOptions: NamedCode[] = named(countryCodes, "region");

export function matchNamedCode(options: NamedCode[], typed: string): string | null {
  const wanted = typed.trim().toLowerCase();
  return options.find((option) => option.name.toLowerCase() === wanted)?.code ?? null;
}

// The sentence of a failed command (the bridge rejects with an Error carrying it).
export function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}
